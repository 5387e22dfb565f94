// A scratch directory for tests that build small repositories on disk.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarnwick::testing_support {

struct TempRepo {
    std::string root;

    TempRepo() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    ~TempRepo() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempRepo(const TempRepo&) = delete;
    TempRepo& operator=(const TempRepo&) = delete;

    std::string path(std::string_view rel) const { return root + "/" + std::string(rel); }

    void write(std::string_view rel, std::string_view text) const {
        const std::filesystem::path file = path(rel);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    void mkdir(std::string_view rel) const { std::filesystem::create_directories(path(rel)); }
};

// The id of a process that has ended: a temporary named after it is stale.
// The system hands out ids below pid_max only, so pid_max itself is held by
// no process. (The id of a child that exited is free for the next process
// the machine starts, and a busy machine may start one before the test
// looks: a test that used it failed now and then.)
inline pid_t ended_process_id() {
    std::ifstream limit("/proc/sys/kernel/pid_max");
    long pid_max = 0;
    if (limit >> pid_max && pid_max > 1) return static_cast<pid_t>(pid_max);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace tarnwick::testing_support
