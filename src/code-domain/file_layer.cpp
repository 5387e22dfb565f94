/*
 * Reads whole regular files into strings bounded by a byte limit, and replaces files atomically
 * through a temporary file, fsync, rename and a directory fsync. FdCloser closes the descriptor on
 * every early return, and write_file_atomically takes the descriptor back out of it so that the
 * close's own error can be reported. Every failure text is built by file_error_text as "{path}:
 * {reason}".
 */
#include "code-domain/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "code-domain/unicode_text.h"

namespace tarnwick {
namespace {

// Owns one descriptor. The value -1 means none, so a failed open, which returns -1, is never
// closed.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops because write may accept fewer bytes than asked. An interrupted call (EINTR) is retried,
// and a zero return fails rather than looping forever.
Result<Unit> write_all(int fd, std::string_view bytes, const std::string& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file_error_text(path, errno));
        }
        if (n == 0) return fail(path + ": wrote nothing");
        written += static_cast<std::size_t>(n);
    }
    return Unit{};
}

// The directory that holds path ("." for a bare name).
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A file at the root, such as "/a", gives slash 0, where substr would yield an empty name, so
    // the root itself is returned.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Opening the directory read-only and fsyncing it makes a rename inside it durable.
Result<Unit> sync_directory(const std::string& dir) {
    FdCloser handle{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (handle.fd < 0) return fail(file_error_text(dir, errno));
    if (::fsync(handle.fd) != 0) return fail(file_error_text(dir, errno));
    return Unit{};
}

}  // namespace

std::string file_error_text(std::string_view path, int error_number) {
    std::string text(path);
    text += ": ";
    text += std::error_code(error_number, std::generic_category()).message();
    return text;
}

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    FdCloser file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return fail(file_error_text(path, errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(file_error_text(path, errno));
    if (!S_ISREG(info.st_mode)) return fail(path + ": not a regular file");
    const std::string too_large = path + ": larger than " + std::to_string(max_bytes) + " bytes";
    // The file is opened first and fstat runs on that descriptor, so the type and size checks
    // apply to the very file that is read.
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > max_bytes) return fail(too_large);
    std::string text;
    // Sized to st_size up front, so an unchanged file is read without reallocating; the reads end
    // when read returns 0.
    text.resize(size);
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            // The file may have grown since fstat; one probe byte tells. The
            // buffer grows only when it did: growing it on every read would
            // leave each file's text holding twice its size (or 64 KiB more)
            // for as long as the build keeps it.
            char probe = 0;
            const ssize_t extra = ::read(file.fd, &probe, 1);
            if (extra == 0) break;
            if (extra < 0) {
                if (errno == EINTR) continue;
                return fail(file_error_text(path, errno));
            }
            // Example: max_bytes 100 and a file that grew past 100 bytes. The probe finds a byte
            // while the size is already 100, so the read fails as too large.
            if (text.size() >= max_bytes) return fail(too_large);
            // Growth is capped at max_bytes, so a later probe at that size fails as too large.
            text.resize(std::min(max_bytes, text.size() + 65536));
            text[filled++] = probe;
            continue;
        }
        const ssize_t got = ::read(file.fd, text.data() + filled, text.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(file_error_text(path, errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Drops the unfilled tail, left when the file shrank after fstat or the last growth step
    // overshot.
    text.resize(filled);
    return text;
}

// A read failure and invalid UTF-8 both give nullopt; the error text is discarded.
std::optional<std::string> read_utf8_file(const std::string& path, std::size_t max_bytes) {
    auto text = read_regular_file(path, max_bytes);
    if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(text).value();
}

Result<Unit> write_file_atomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    // Removes a leftover temporary so the exclusive create below can succeed. ENOENT just means
    // there was none.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(file_error_text(temporary, errno));
    FdCloser file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0) return fail(file_error_text(temporary, errno));
    if (auto written = write_all(file.fd, bytes, temporary); !written.ok()) return written;
    if (::fsync(file.fd) != 0) return fail(file_error_text(temporary, errno));
    // The descriptor is taken out of FdCloser before closing, so the destructor does not close it
    // a second time and a failing close is returned.
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return fail(file_error_text(temporary, errno));
    // The temporary sits in the same directory as path, so the rename replaces path in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(file_error_text(path, errno));
    return sync_directory(directory_of(path));
}

}  // namespace tarnwick
