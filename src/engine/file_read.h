// Whole-file reads that only ever open regular files, so a FIFO, a device or
// a link to one can neither hang nor exhaust a build.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarnwick {

// The whole content of a regular file, or nothing (missing, unreadable, not a
// regular file, or longer than max_bytes).
std::optional<std::string> read_regular_file(const std::string& path,
                                             std::size_t max_bytes = static_cast<std::size_t>(-1));

// The whole content when it is valid UTF-8 text.
std::optional<std::string> read_utf8_file(const std::string& path,
                                          std::size_t max_bytes = static_cast<std::size_t>(-1));

}  // namespace tarnwick
