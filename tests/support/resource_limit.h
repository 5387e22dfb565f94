// Runs a piece of a test in a child process under a resource limit: how
// code behaves when the machine runs short of descriptors or memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tarnwick::testing_support {

// Runs `body` in a child process with the resource limited to what it uses
// now plus `room`: descriptors (the lowest free one is the first refused
// with no room) or bytes of address space; the child's exit status.
template <class Body>
inline int status_under_limit(int resource, rlim_t room, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        rlim_t in_use = 0;
        if (resource == RLIMIT_NOFILE) {
            const int lowest_free = ::dup(0);
            ::close(lowest_free);
            in_use = static_cast<rlim_t>(lowest_free);
        } else {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("VmSize:")) in_use = std::stoull(line.substr(7)) << 10;
            }
        }
        const rlimit limit{in_use + room, in_use + room};
        if (::setrlimit(resource, &limit) != 0) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace tarnwick::testing_support
