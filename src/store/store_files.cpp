#include "store/store_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarnwick {

std::string system_error_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

namespace {

StoreError io_error_from_errno() { return StoreIoError{system_error_text(errno)}; }

struct FileCloser {
    int fd = -1;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string, StoreError> read_regular_file(const std::string& path) {
    // Non-blocking open: a FIFO planted under a store name must not hang us;
    // the type check below then refuses it.
    FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return fail(io_error_from_errno());
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(io_error_from_errno());
    if (!S_ISREG(info.st_mode)) return fail(StoreIoError{"not a regular file: " + path});
    // One spare byte so the read that meets the end of the file needs no
    // reallocation (which would copy the whole content again).
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::read(file.fd, content.data() + filled, content.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_from_errno());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    content.resize(filled);
    return content;
}

Result<Unit, StoreError> write_atomic(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(io_error_from_errno());
    FileCloser file{::open(temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0) return fail(io_error_from_errno());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_from_errno());
        }
        if (n == 0) return fail(StoreIoError{"failed to write whole buffer"});
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) return fail(io_error_from_errno());
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return fail(io_error_from_errno());
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(io_error_from_errno());
    return Unit{};
}

}  // namespace tarnwick
