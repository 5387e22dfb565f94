#include "io/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/temp_repo.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing_support::TempRepo;

std::string content_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

OpenDirectory open_root(const TempRepo& repo) {
    auto dir = open_directory(repo.root);
    EXPECT_TRUE(dir.ok());
    return std::move(dir).value();
}

// What stands under the lock's name decides whether it can be locked and
// whether it is there once the lock is dropped: the lock's own empty file
// goes (one a killed holder left too), anything else stays as it was.
TEST(FileLock, WhatStandsUnderTheName) {
    struct Case {
        const char* what;
        void (*plant)(const TempRepo& repo);
        const char* refusal;  // the failure after "{path}: ", or null when locked
        bool there_after;
    };
    const Case cases[] = {
        {"nothing", [](const TempRepo&) {}, nullptr, false},
        {"an empty file", [](const TempRepo& repo) { repo.write("the.lock", ""); }, nullptr, false},
        {"a file holding bytes", [](const TempRepo& repo) { repo.write("the.lock", "mine"); }, nullptr, true},
        {"a link", [](const TempRepo& repo) {
             repo.write("target", "theirs");
             fs::create_symlink(repo.path("target"), repo.path("the.lock"));
         }, "is a symbolic link", true},
        {"a FIFO", [](const TempRepo& repo) { ASSERT_EQ(::mkfifo(repo.path("the.lock").c_str(), 0600), 0); },
         "not a regular file", true},
        {"a directory", [](const TempRepo& repo) { repo.mkdir("the.lock"); }, "Is a directory", true},
    };
    for (const Case& c : cases) {
        TempRepo repo;
        c.plant(repo);
        const OpenDirectory dir = open_root(repo);
        {
            auto lock = lock_file_in(dir, "the.lock");
            if (c.refusal == nullptr) {
                ASSERT_TRUE(lock.ok()) << c.what << ": " << lock.error();
                EXPECT_TRUE(fs::is_regular_file(repo.path("the.lock"))) << c.what;
            } else {
                ASSERT_FALSE(lock.ok()) << c.what;
                EXPECT_EQ(lock.error(), repo.path("the.lock") + ": " + c.refusal) << c.what;
            }
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(repo.path("the.lock"))), c.there_after) << c.what;
    }
    TempRepo repo;
    repo.write("the.lock", "mine");
    { ASSERT_TRUE(lock_file_in(open_root(repo), "the.lock").ok()); }
    EXPECT_EQ(content_of(repo.path("the.lock")), "mine");
}

// A second holder waits for the first; when the first removes its file on
// letting go, the second locks the file now under the name, so a third that
// comes meanwhile cannot hold the lock beside it.
TEST(FileLock, HoldersTakeTurnsAcrossTheFileBeingRemoved) {
    TempRepo repo;
    const OpenDirectory dir = open_root(repo);
    std::optional<FileLock> first;
    {
        auto taken = lock_file_in(dir, "the.lock");
        ASSERT_TRUE(taken.ok());
        first = std::move(taken).value();
    }
    std::atomic<bool> second_holds{false};
    std::thread second([&] {
        auto taken = lock_file_in(dir, "the.lock");
        ASSERT_TRUE(taken.ok());
        second_holds = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        second_holds = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_holds);
    first.reset();
    while (!second_holds) std::this_thread::yield();
    auto third = lock_file_in(dir, "the.lock");
    ASSERT_TRUE(third.ok());
    EXPECT_FALSE(second_holds);
    second.join();
}

// A wait asks the stop check at every look: with the lock held elsewhere a
// stop ends it, failing, and the holder keeps the lock and its file; with
// the lock free it is taken before any stop is asked. One look without
// waiting says whether the lock was free.
int asks = 0;
bool stop_on_third_ask() { return ++asks >= 3; }

TEST(FileLock, AWaitEndsWhenTheStopCheckSaysSo) {
    for (const bool held_elsewhere : {true, false}) {
        TempRepo repo;
        const OpenDirectory dir = open_root(repo);
        std::optional<FileLock> holder;
        if (held_elsewhere) holder = std::move(lock_file_in(dir, "the.lock")).value();
        asks = 0;
        auto waiting = lock_file_in(dir, "the.lock", stop_on_third_ask);
        auto looked = try_lock_file_in(dir, "the.lock");
        ASSERT_TRUE(looked.ok());
        if (held_elsewhere) {
            ASSERT_FALSE(waiting.ok());
            EXPECT_EQ(waiting.error(), repo.path("the.lock") + ": " + std::string(lock_wait_stopped_text));
            EXPECT_TRUE(is_lock_wait_stopped(waiting.error()));
            EXPECT_EQ(asks, 3);
            EXPECT_FALSE(looked->has_value());
            EXPECT_TRUE(fs::exists(repo.path("the.lock")));
        } else {
            EXPECT_TRUE(waiting.ok());
            EXPECT_EQ(asks, 0);
            EXPECT_FALSE(looked->has_value());  // the waiting one holds it
            waiting = fail(std::string("dropped"));
            auto again = try_lock_file_in(dir, "the.lock");
            ASSERT_TRUE(again.ok());
            EXPECT_TRUE(again->has_value());
        }
    }
}

}  // namespace
}  // namespace tarnwick
