// An advisory lock that serialises the writers of one directory, between
// processes and between threads of one process alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/stop_check.h"
#include "io/file_layer.h"

namespace tarnwick {

// Holds the exclusive lock on a lock file until it is dropped, on every exit
// path of its holder. The file exists only while a holder has it (or one was
// killed): dropping the lock removes it first, so the directory is left as
// the holder's work left it. A file under the name that holds anything is
// locked all the same but never removed.
struct FileLock {
    int fd = -1;      // the locked file
    int dir_fd = -1;  // its directory (owned)
    std::string name;

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();
};

// The failure of a wait that the stop check ended.
inline constexpr std::string_view lock_wait_stopped_text = "stopped while waiting for the lock";

// How often at most a waiting holder looks again, and asks the stop check:
// another process holding the lock (or stopped while holding it) must not
// make the wait deaf to an interrupt.
inline constexpr int lock_wait_longest_pause_ms = 10;

// The pause before the next look of a wait: from 1 ms, doubled each time up
// to lock_wait_longest_pause_ms, so a short hold is followed at once and a
// long one costs a look now and then.
struct LockWait {
    int pause_ms = 1;
};
void pause_before_next_look(LockWait& wait);

// Takes the lock on the file `name` (a plain file name) of an open
// directory, waiting while another holder has it and asking `stop` at every
// look; a stop ends the wait with "{path}: {lock_wait_stopped_text}", the
// other holder's lock untouched. The file is created when missing, never
// through a link, and must be a regular file. A lock taken on a file that
// its holder removed meanwhile is given up and taken again on the file now
// under the name, so two holders never hold it at once.
Result<FileLock> lock_file_in(const OpenDirectory& dir, std::string_view name, StopCheckFn stop = nullptr);

// One look, without waiting: the lock, or nullopt while another holder has
// it; the failures of lock_file_in.
Result<std::optional<FileLock>> try_lock_file_in(const OpenDirectory& dir, std::string_view name);

// Whether a failure of lock_file_in is a wait that the stop check ended.
bool is_lock_wait_stopped(std::string_view failure);

}  // namespace tarnwick
