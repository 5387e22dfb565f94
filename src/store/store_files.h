// File access of the store: whole-file reads that refuse anything but a
// regular file, and atomic replacement through a temporary file.
#pragma once

#include <string>
#include <string_view>

#include "code-domain/result.h"
#include "store/store_error.h"

namespace tarnwick {

// The whole content of a regular file. A directory, FIFO or device fails with
// StoreIoError "not a regular file: {path}" without blocking on it.
Result<std::string, StoreError> read_regular_file(const std::string& path);

// Writes `bytes` to "{path}.tmp", flushes it to disk and renames it over
// `path`, so a reader sees the whole old or the whole new file. A failure is
// the StoreIoError of the failing step; the temporary file is left behind.
// Whatever was at "{path}.tmp" is removed first and the temporary file is
// created fresh, so a link planted there cannot redirect the write.
Result<Unit, StoreError> write_atomic(const std::string& path, std::string_view bytes);

// The system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace tarnwick
