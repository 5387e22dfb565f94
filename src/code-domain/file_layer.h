// The file access of the engine and the store: whole-file reads that open
// only regular files, and atomic replacement of a file. Every failure is a
// text that names the path: "{path}: {reason}".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "code-domain/result.h"

namespace tarnwick {

// "{path}: {the system's text for error_number}".
std::string file_error_text(std::string_view path, int error_number);

// The whole content of a regular file. The open never blocks (a FIFO waits
// for no writer) and anything but a regular file fails with "{path}: not a
// regular file"; a file longer than max_bytes fails with "{path}: larger than
// {max_bytes} bytes". The text holds no spare room beyond its size.
Result<std::string> read_regular_file(const std::string& path,
                                      std::size_t max_bytes = static_cast<std::size_t>(-1));

// The whole content when the file can be read and is valid UTF-8 text.
std::optional<std::string> read_utf8_file(const std::string& path,
                                          std::size_t max_bytes = static_cast<std::size_t>(-1));

// Replaces the file at path so that a reader, or the file system after a
// crash, sees either the whole old or the whole new content: writes
// "{path}.tmp" (whatever stood under that name is removed first and the file
// is created exclusively without following links, so a planted link cannot
// redirect the write), flushes it to disk, renames it over path and flushes
// the directory so the rename itself is on disk. On failure the temporary
// file is left behind.
Result<Unit> write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tarnwick
