// An advisory lock that serialises the writers of one directory, between
// processes and between threads of one process alike.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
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

// Takes the lock on the file `name` (a plain file name) of an open
// directory, waiting while another holder has it. The file is created when
// missing, never through a link, and must be a regular file. A lock taken
// on a file that its holder removed meanwhile is given up and taken again on
// the file now under the name, so two holders never hold it at once.
Result<FileLock> lock_file_in(const OpenDirectory& dir, std::string_view name);

}  // namespace tarnwick
