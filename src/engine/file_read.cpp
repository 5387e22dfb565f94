#include "engine/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/utf8_text.h"

namespace tarnwick {
namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    FdCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > max_bytes) return std::nullopt;
    std::string text;
    text.resize(size);
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            // The file may have grown since fstat; one probe byte tells. The
            // buffer grows only when it did: growing it on every read would
            // leave each file's text holding twice its size (or 64 KiB more)
            // for as long as the build keeps it.
            char probe = 0;
            const ssize_t extra = ::read(fd, &probe, 1);
            if (extra == 0) break;
            if (extra < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (text.size() >= max_bytes) return std::nullopt;
            text.resize(std::min(max_bytes, text.size() + 65536));
            text[filled++] = probe;
            continue;
        }
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

std::optional<std::string> read_utf8_file(const std::string& path, std::size_t max_bytes) {
    auto text = read_regular_file(path, max_bytes);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

}  // namespace tarnwick
