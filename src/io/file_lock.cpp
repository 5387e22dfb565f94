#include "io/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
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

namespace {

enum class Look { Held, Busy, Moved };

// One look at the lock: opens the file now under the name and tries it
// without waiting. Held leaves the file in lock.fd; Moved means the file
// locked was no longer the one under the name (its holder removed it).
Result<Look> look_once(FileLock& lock, const std::string& path) {
    // Opened for writing, as a lock over NFS requires. O_NONBLOCK: a FIFO
    // planted under the name must not stall the open.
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
        locking = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locking != 0 && errno == EINTR);
    if (locking != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Look::Busy;
        return fail(file_error_text(path, error));
    }
    lock.fd = fd;
    if (still_named(lock, locked)) return Look::Held;
    // Its holder removed the file before letting go: not the lock now.
    lock.fd = -1;
    ::close(fd);
    return Look::Moved;
}

// A lock with its own descriptor of the directory: it removes its file
// when dropped, whatever became of `dir`.
Result<FileLock> new_lock(const OpenDirectory& dir, std::string_view name) {
    FileLock lock;
    lock.name = std::string(name);
    lock.dir_fd = ::fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    if (lock.dir_fd < 0) return fail(file_error_text(dir.path, errno));
    return lock;
}

}  // namespace

void pause_before_next_look(LockWait& wait) {
    struct timespec pause {0, static_cast<long>(wait.pause_ms) * 1000000L};
    (void)::nanosleep(&pause, nullptr);
    wait.pause_ms = std::min(wait.pause_ms * 2, lock_wait_longest_pause_ms);
}

Result<FileLock> lock_file_in(const OpenDirectory& dir, std::string_view name, StopCheckFn stop) {
    const std::string path = path_in(dir, name);
    auto lock = new_lock(dir, name);
    if (!lock) return lock;
    // The system's blocking wait would hear no interrupt until the holder
    // lets go (a Ctrl-C's EINTR would be the only way out, and a handler
    // may not be installed on this thread): the wait looks again and again.
    LockWait wait;
    for (;;) {
        auto look = look_once(*lock, path);
        if (!look) return fail(std::move(look.error()));
        if (*look == Look::Held) return lock;
        if (*look == Look::Moved) continue;
        if (stop_requested(stop)) return fail(path + ": " + std::string(lock_wait_stopped_text));
        pause_before_next_look(wait);
    }
}

Result<std::optional<FileLock>> try_lock_file_in(const OpenDirectory& dir, std::string_view name) {
    const std::string path = path_in(dir, name);
    auto lock = new_lock(dir, name);
    if (!lock) return fail(std::move(lock.error()));
    for (;;) {
        auto look = look_once(*lock, path);
        if (!look) return fail(std::move(look.error()));
        if (*look == Look::Held) return std::optional<FileLock>(std::move(*lock));
        if (*look == Look::Busy) return std::optional<FileLock>();
    }
}

bool is_lock_wait_stopped(std::string_view failure) { return failure.ends_with(lock_wait_stopped_text); }

}  // namespace tarnwick
