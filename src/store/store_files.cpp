/*
 * Wraps the file layer's reads and atomic writes, by path or by name within an open directory, so
 * that each failure string becomes a StoreIoError. store_io_failure reads the error number and the
 * path out of the failure text before it moves that text into the message; those two reads must
 * come first, because after the move `failure` can no longer be read.
 */
#include "store/store_files.h"

namespace tarnwick {

StoreError store_io_failure(std::string failure) {
    const int error_number = system_error_number(failure);
    std::string path(system_failure_path(failure));
    return StoreIoError{std::move(failure), error_number, std::move(path)};
}

Result<std::string, StoreError> read_store_file(const std::string& path) {
    auto content = read_regular_file(path);
    if (!content) return fail(store_io_failure(std::move(content.error())));
    return std::move(content).value();
}

Result<Unit, StoreError> write_store_file(const std::string& path, std::string_view bytes) {
    auto written = write_file_atomically(path, bytes);
    if (!written) return fail(store_io_failure(std::move(written.error())));
    return Unit{};
}

// `identity` and `on_shortage` pass straight through to read_regular_file_in; only the error is
// converted.
Result<std::string, StoreError> read_store_file_in(const OpenDirectory& dir, std::string_view name,
                                                   FileIdentity* identity, OnShortage on_shortage) {
    auto content = read_regular_file_in(dir, name, identity, on_shortage);
    if (!content) return fail(store_io_failure(std::move(content.error())));
    return std::move(content).value();
}

Result<Unit, StoreError> write_store_file_in(const OpenDirectory& dir, std::string_view name,
                                             std::string_view bytes) {
    auto written = write_file_atomically_in(dir, name, bytes);
    if (!written) return fail(store_io_failure(std::move(written.error())));
    return Unit{};
}

}  // namespace tarnwick
