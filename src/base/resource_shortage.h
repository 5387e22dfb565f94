// A build that runs out of file descriptors or memory is not a build with a
// few unreadable files: leaving out what could not be opened, read or parsed
// would hand back (and save) a partial graph as if it were whole. Such a
// failure is thrown as ResourceShortage from where it is met and ends the
// build; the binding raises it as OSError (descriptors) or MemoryError.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace tarnwick {

// A plain record, thrown as it is: no handler of std::exception takes it
// for a file's own failure, and it has no virtual member, whose check under
// the undefined-behaviour sanitizer needs a descriptor of its own (a pipe)
// exactly where none is left.
struct ResourceShortage {
    int error_number = 0;  // EMFILE, ENFILE or ENOMEM
    std::string text;      // "out of file descriptors: {path}" or "out of memory: {path}"
};

// The process or the system has no descriptor left, or the kernel no memory:
// the machine is short, whichever file was being opened.
inline bool is_resource_shortage(int error_number) {
    return error_number == EMFILE || error_number == ENFILE || error_number == ENOMEM;
}

inline bool is_memory_shortage(const ResourceShortage& shortage) { return shortage.error_number == ENOMEM; }

// "out of file descriptors: {doing}" or "out of memory: {doing}", where
// doing names the file or step that could not go on.
inline std::string resource_shortage_text(int error_number, std::string_view doing) {
    std::string text = error_number == ENOMEM ? "out of memory: " : "out of file descriptors: ";
    text.append(doing);
    return text;
}

[[noreturn]] inline void throw_resource_shortage(int error_number, std::string_view doing) {
    throw ResourceShortage{error_number, resource_shortage_text(error_number, doing)};
}

// For a failed system call: throws when its error is a shortage, and
// returns for any other failure, which the caller handles as the file's.
inline void throw_if_resource_shortage(int error_number, std::string_view doing) {
    if (is_resource_shortage(error_number)) throw_resource_shortage(error_number, doing);
}

}  // namespace tarnwick
