#include "code-domain/file_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

std::string content_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whole files come back byte for byte, and the text holds no more room than
// its size: a build keeps every file's text, so spare room adds up.
TEST(FileLayer, WholeFileWithoutSpareRoom) {
    TempRepo repo;
    for (const std::size_t size : {0u, 1u, 4096u, 65535u, 65536u, 65537u, 300001u}) {
        std::string content(size, 'x');
        for (std::size_t i = 0; i < size; i += 7) content[i] = static_cast<char>('a' + i % 26);
        repo.write("f.txt", content);
        const auto text = read_regular_file(repo.path("f.txt"));
        ASSERT_TRUE(text.ok()) << size;
        EXPECT_EQ(*text, content) << size;
        EXPECT_LT(text->capacity(), size + 16) << size;
    }
}

TEST(FileLayer, ReadFailuresNameThePath) {
    TempRepo repo;
    repo.write("f.txt", std::string(100, 'x'));
    EXPECT_EQ(*read_regular_file(repo.path("f.txt"), 100), std::string(100, 'x'));
    const auto too_long = read_regular_file(repo.path("f.txt"), 99);
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), repo.path("f.txt") + ": larger than 99 bytes");
    const auto missing = read_regular_file(repo.path("missing.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), repo.path("missing.txt") + ": No such file or directory");
    const auto directory = read_regular_file(repo.root);
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error(), repo.root + ": not a regular file");
    // A FIFO is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(repo.path("pipe").c_str(), 0600), 0);
    const auto fifo = read_regular_file(repo.path("pipe"));
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error(), repo.path("pipe") + ": not a regular file");
}

TEST(FileLayer, Utf8FilesOnly) {
    TempRepo repo;
    repo.write("good.py", "caf\xC3\xA9\n");
    repo.write("bad.py", "caf\xE9\n");
    EXPECT_EQ(read_utf8_file(repo.path("good.py")), "caf\xC3\xA9\n");
    EXPECT_FALSE(read_utf8_file(repo.path("bad.py")));
    EXPECT_FALSE(read_utf8_file(repo.path("good.py"), 3));
}

TEST(FileLayer, AtomicWriteReplacesTheWholeFile) {
    TempRepo repo;
    const std::string target = repo.path("out.bin");
    ASSERT_TRUE(write_file_atomically(target, "first").ok());
    EXPECT_EQ(content_of(target), "first");
    repo.write("out.bin.tmp", "stale temporary");
    ASSERT_TRUE(write_file_atomically(target, std::string("second\0bytes", 12)).ok());
    EXPECT_EQ(content_of(target), std::string("second\0bytes", 12));
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    // A bare file name is written in the working directory, whose flush
    // goes to ".".
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(repo.root);
    const auto bare = write_file_atomically("bare.txt", "x");
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(content_of(repo.path("bare.txt")), "x");
}

TEST(FileLayer, PlantedTemporaryLinkDoesNotRedirectTheWrite) {
    TempRepo repo;
    repo.write("victim", "keep me");
    ASSERT_EQ(::symlink(repo.path("victim").c_str(), repo.path("out.bin.tmp").c_str()), 0);
    ASSERT_TRUE(write_file_atomically(repo.path("out.bin"), "new").ok());
    EXPECT_EQ(content_of(repo.path("victim")), "keep me");
    EXPECT_EQ(content_of(repo.path("out.bin")), "new");
}

TEST(FileLayer, WriteFailuresNameThePath) {
    TempRepo repo;
    // The rename fails on a non-empty directory; the temporary file stays.
    repo.write("busy/inner", "");
    const auto renamed = write_file_atomically(repo.path("busy"), "x");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().rfind(repo.path("busy") + ": ", 0), 0u) << renamed.error();
    EXPECT_EQ(content_of(repo.path("busy.tmp")), "x");
    const auto no_dir = write_file_atomically(repo.path("missing/out.bin"), "x");
    ASSERT_FALSE(no_dir.ok());
    EXPECT_EQ(no_dir.error(), repo.path("missing/out.bin.tmp") + ": No such file or directory");
}

}  // namespace
}  // namespace tarnwick
