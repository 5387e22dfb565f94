#include "io/file_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {
namespace {

void release(FileLock& lock) {
    // Removed while still locked: a waiter that then gets the lock finds
    // the name gone, or naming another file, and starts again. A file that
    // holds anything is no lock file of ours and stays.
    if (lock.fd >= 0) {
        struct stat info {};
        if (::fstat(lock.fd, &info) == 0 && info.st_size == 0) (void)::unlinkat(lock.dir_fd, lock.name.c_str(), 0);
        ::close(lock.fd);
    }
    if (lock.dir_fd >= 0) ::close(lock.dir_fd);
    lock.fd = -1;
    lock.dir_fd = -1;
}

// The lock file under the name is still the one locked.
bool still_named(const FileLock& lock, const struct stat& locked) {
    struct stat named {};
    return ::fstatat(lock.dir_fd, lock.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : fd(std::exchange(other.fd, -1)), dir_fd(std::exchange(other.dir_fd, -1)), name(std::move(other.name)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release(*this);
        fd = std::exchange(other.fd, -1);
        dir_fd = std::exchange(other.dir_fd, -1);
        name = std::move(other.name);
    }
    return *this;
}

FileLock::~FileLock() { release(*this); }

Result<FileLock> lock_file_in(const OpenDirectory& dir, std::string_view name) {
    const std::string path = path_in(dir, name);
    FileLock lock;
    lock.name = std::string(name);
    // The lock keeps a descriptor of the directory of its own: it removes
    // its file when dropped, whatever became of `dir`.
    lock.dir_fd = ::fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    if (lock.dir_fd < 0) return fail(file_error_text(dir.path, errno));
    for (;;) {
        // Opened for writing, as a lock over NFS requires. O_NONBLOCK: a
        // FIFO planted under the name must not stall the open.
        const int fd = ::openat(lock.dir_fd, lock.name.c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == ELOOP) return fail(path + ": is a symbolic link");
            return fail(file_error_text(path, errno));
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(file_error_text(path, error));
        }
        if (!S_ISREG(locked.st_mode)) {
            ::close(fd);
            return fail(path + ": not a regular file");
        }
        int locking = 0;
        do {
            locking = ::flock(fd, LOCK_EX);
        } while (locking != 0 && errno == EINTR);
        if (locking != 0) {
            const int error = errno;
            ::close(fd);
            return fail(file_error_text(path, error));
        }
        lock.fd = fd;
        if (still_named(lock, locked)) return lock;
        // Its holder removed the file before letting go: not the lock now.
        lock.fd = -1;
        ::close(fd);
    }
}

}  // namespace tarnwick
