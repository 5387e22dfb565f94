#include "io/file_layer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>
#include <fstream>
#include <sstream>

#include "base/resource_shortage.h"
#include "support/resource_limit.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
        const auto bytes = read_regular_file_bytes(repo.path("f.txt"));
        ASSERT_TRUE(bytes.ok()) << size;
        EXPECT_EQ(bytes_view(*bytes), content) << size;
    }
}

// A file of 64 MiB or more is read in ranges on several threads; its bytes
// must come back in their places, whatever the sizes of the ranges.
TEST(FileLayer, LargeFilesReadInRangesComeBackWhole) {
    TempRepo repo;
    for (const std::size_t size : {std::size_t{64} << 20, (std::size_t{64} << 20) + 4097}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
        repo.write("large.bin", content);
        const auto bytes = read_regular_file_bytes(repo.path("large.bin"));
        ASSERT_TRUE(bytes.ok()) << size;
        ASSERT_EQ(bytes->size, size);
        EXPECT_TRUE(bytes_view(*bytes) == content) << size;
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
    EXPECT_EQ(directory.error(), repo.root + ": Is a directory");
    EXPECT_EQ(system_error_number(directory.error()), EISDIR);
    EXPECT_EQ(system_error_number(missing.error()), ENOENT);
    // The path the system refused is what the failure names before its text.
    EXPECT_EQ(system_failure_path(directory.error()), repo.root);
    EXPECT_EQ(system_failure_path(missing.error()), repo.path("missing.txt"));
    // A FIFO is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo(repo.path("pipe").c_str(), 0600), 0);
    const auto fifo = read_regular_file(repo.path("pipe"));
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error(), repo.path("pipe") + ": not a regular file");
    // The layer's own refusals carry no error number of the system's.
    EXPECT_EQ(system_error_number(fifo.error()), 0);
    EXPECT_EQ(system_error_number(too_long.error()), 0);
    EXPECT_EQ(system_failure_path(fifo.error()), "");

    // The reader without zero-fill fails the same way.
    EXPECT_EQ(bytes_view(*read_regular_file_bytes(repo.path("f.txt"), 100)), std::string(100, 'x'));
    for (const auto& [path, max_bytes, error] :
         {std::tuple{repo.path("f.txt"), std::size_t{99}, too_long.error()},
          std::tuple{repo.path("missing.txt"), std::size_t{1000}, missing.error()},
          std::tuple{repo.root, std::size_t{1000}, directory.error()},
          std::tuple{repo.path("pipe"), std::size_t{1000}, fifo.error()}}) {
        const auto bytes = read_regular_file_bytes(path, max_bytes);
        ASSERT_FALSE(bytes.ok()) << path;
        EXPECT_EQ(bytes.error(), error);
    }
}

TEST(FileLayer, Utf8FilesOnly) {
    TempRepo repo;
    repo.write("good.py", "caf\xC3\xA9\n");
    repo.write("bad.py", "caf\xE9\n");
    EXPECT_EQ(read_utf8_file(repo.path("good.py")), "caf\xC3\xA9\n");
    EXPECT_FALSE(read_utf8_file(repo.path("bad.py")));
    EXPECT_FALSE(read_utf8_file(repo.path("good.py"), 3));
}

// Files the engine did not make, under names it might write or read: a
// symbolic and a hard link to "victim", a FIFO and a folder.
void plant_other_files(const TempRepo& repo) {
    repo.write("victim", "keep");
    ASSERT_EQ(::symlink(repo.path("victim").c_str(), repo.path("link").c_str()), 0);
    ASSERT_EQ(::link(repo.path("victim").c_str(), repo.path("hard").c_str()), 0);
    ASSERT_EQ(::mkfifo(repo.path("pipe").c_str(), 0644), 0);
    repo.mkdir("folder");
}

// An appended file is cut to the bytes kept and extended after them; one
// shorter than that, a link or no regular file is refused and left alone.
TEST(FileLayer, AppendFileCutsToWhatIsKept) {
    TempRepo repo;
    auto dir = open_directory(repo.root);
    ASSERT_TRUE(dir.ok());
    repo.write("log", "xyz");
    {
        auto cut = open_append_file_in(*dir, "log", 0);
        ASSERT_TRUE(cut.ok()) << cut.error();
        ASSERT_TRUE(append_to_file(*cut, "abc").ok());
    }
    EXPECT_EQ(content_of(repo.path("log")), "abc");
    repo.write("log", "abcdef");
    {
        auto kept = open_append_file_in(*dir, "log", 4);
        ASSERT_TRUE(kept.ok()) << kept.error();
        ASSERT_TRUE(append_to_file(*kept, "XY").ok());
    }
    EXPECT_EQ(content_of(repo.path("log")), "abcdXY");

    plant_other_files(repo);
    const struct {
        const char* name;
        std::uint64_t keep;
        std::string error;
    } refused[] = {
        {"log", 100, repo.path("log") + ": shorter than expected"},
        {"link", 0, repo.path("link") + ": is a symbolic link"},
        {"folder", 0, repo.path("folder") + ": is a directory"},
        // Writing it would write the file outside that the other name leads to.
        {"hard", 0, repo.path("hard") + ": has other links"},
        {"pipe", 0, repo.path("pipe") + ": is not a regular file"},
        {"missing", 0, repo.path("missing") + ": No such file or directory"},
    };
    for (const auto& c : refused) {
        auto opened = open_append_file_in(*dir, c.name, c.keep);
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.error(), c.error);
    }
    EXPECT_EQ(content_of(repo.path("log")), "abcdXY");
    EXPECT_EQ(content_of(repo.path("victim")), "keep");
    EXPECT_FALSE(std::filesystem::exists(repo.path("missing")));
}

// A file the engine reads back as its own is read only when it is a regular
// file with no other name within the bound; a missing one is none.
TEST(FileLayer, OwnFileIsReadOnlyWhenItIsTheEnginesOwn) {
    TempRepo repo;
    auto dir = open_directory(repo.root);
    ASSERT_TRUE(dir.ok());
    repo.write("own", "abc");
    plant_other_files(repo);
    const struct {
        const char* name;
        std::size_t max_bytes;
        std::string outcome;  // the bytes, "none", or the failure
    } cases[] = {
        {"own", 3, "abc"},
        {"own", 2, repo.path("own") + ": larger than 2 bytes"},
        {"missing", 3, "none"},
        {"hard", 100, repo.path("hard") + ": has other links"},
        {"link", 100, repo.path("link") + ": is a symbolic link"},
        {"pipe", 100, repo.path("pipe") + ": is not a regular file"},
        {"folder", 100, repo.path("folder") + ": is a directory"},
    };
    for (const auto& c : cases) {
        auto read = read_own_file_bytes_in(*dir, c.name, c.max_bytes);
        const std::string outcome = !read.ok() ? read.error() : !*read ? "none" : std::string(bytes_view(**read));
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

// A file's data is read up to its first hole: a sparse file's claimed size
// costs nothing, while a dense file, or one whose hole lies past its data,
// reads as the bytes it stores.
TEST(FileLayer, DataReadStopsAtTheFirstHole) {
    TempRepo repo;
    auto dir = open_directory(repo.root);
    ASSERT_TRUE(dir.ok());
    // Whole blocks of any file system's size, so the hole begins right after.
    const std::string data(std::size_t{64} << 10, 'd');
    const off_t far = off_t{1} << 40;
    const struct {
        const char* name;
        off_t hole_at;   // where a hole begins, -1 for none
        off_t size;      // the size the file claims
        std::size_t read;
    } cases[] = {
        {"dense", -1, static_cast<off_t>(data.size()), data.size()},
        {"data then a 1 TiB hole", static_cast<off_t>(data.size()), far, data.size()},
        {"a 1 TiB hole alone", 0, far, 0},
    };
    for (const auto& c : cases) {
        const std::string path = repo.path(c.name);
        repo.write(c.name, c.hole_at == 0 ? "" : data);
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0) << c.name;
        auto read = read_regular_file_data_in(*dir, c.name);
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
        EXPECT_EQ(read->size, c.read) << c.name;
        EXPECT_EQ(bytes_view(*read), std::string_view(data).substr(0, c.read)) << c.name;
    }
    // Data after a hole is not reached.
    {
        std::ofstream out(repo.path("gap"), std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.seekp(std::streamoff{16} << 20);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    auto gap = read_regular_file_data_in(*dir, "gap");
    ASSERT_TRUE(gap.ok()) << gap.error();
    EXPECT_EQ(bytes_view(*gap), data);
    EXPECT_EQ(read_regular_file_data_in(*dir, "missing").error(), repo.path("missing") + ": No such file or directory");
}

TEST(FileLayer, AtomicWriteReplacesTheWholeFile) {
    TempRepo repo;
    const std::string target = repo.path("out.bin");
    ASSERT_TRUE(write_file_atomically(target, "first").ok());
    EXPECT_EQ(content_of(target), "first");
    repo.write("out.bin.tmp", "stale temporary");
    ASSERT_TRUE(write_file_atomically(target, std::string("second\0bytes", 12)).ok());
    EXPECT_EQ(content_of(target), std::string("second\0bytes", 12));
    EXPECT_EQ(names_in(repo.root), (std::vector<std::string>{"out.bin", "out.bin.tmp"}));
    auto pieces = begin_atomic_write(target);
    ASSERT_TRUE(pieces.ok());
    for (const std::string_view piece : {std::string_view("th"), std::string_view(), std::string_view("ird"),
                                         std::string_view("\0!", 2)}) {
        ASSERT_TRUE(append_atomic_write(*pieces, piece).ok());
    }
    ASSERT_TRUE(commit_atomic_write(*pieces).ok());
    EXPECT_EQ(content_of(target), std::string("third\0!", 7));
    EXPECT_EQ(names_in(repo.root), (std::vector<std::string>{"out.bin", "out.bin.tmp"}));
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
    // The rename fails on a non-empty directory; the temporary file goes.
    repo.write("busy/inner", "");
    const auto renamed = write_file_atomically(repo.path("busy"), "x");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().rfind(repo.path("busy") + ": ", 0), 0u) << renamed.error();
    EXPECT_EQ(names_in(repo.root), std::vector<std::string>{"busy"});
    const auto no_dir = write_file_atomically(repo.path("missing/out.bin"), "x");
    ASSERT_FALSE(no_dir.ok());
    EXPECT_EQ(no_dir.error().rfind(repo.path("missing/out.bin.tmp."), 0), 0u) << no_dir.error();
    EXPECT_TRUE(no_dir.error().ends_with(": No such file or directory")) << no_dir.error();
    const auto nul = write_file_atomically(repo.path("a") + std::string("\0b", 2), "x");
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(names_in(repo.root), std::vector<std::string>{"busy"});
}

// Writers of one file, in one process or several, never share a temporary
// file: every write succeeds and the file ends whole.
TEST(FileLayer, ConcurrentWritersOfOneFile) {
    TempRepo repo;
    const std::string target = repo.path("shared.bin");
    auto writer = [&](char fill, int& failures) {
        for (int i = 0; i < 200; ++i) {
            if (!write_file_atomically(target, std::string(4096, fill)).ok()) ++failures;
        }
    };
    int failures_a = 0, failures_b = 0;
    std::thread a(writer, 'a', std::ref(failures_a));
    std::thread b(writer, 'b', std::ref(failures_b));
    a.join();
    b.join();
    EXPECT_EQ(failures_a + failures_b, 0);
    const std::string content = content_of(target);
    EXPECT_TRUE(content == std::string(4096, 'a') || content == std::string(4096, 'b'));
    EXPECT_EQ(names_in(repo.root), std::vector<std::string>{"shared.bin"});
}

// Temporaries of killed writers go, of the files the caller owns only;
// those of running writers, of other files, and every other name, stay.
TEST(FileLayer, StaleTemporariesAreRemoved) {
    TempRepo repo;
    const pid_t child = testing_support::ended_process_id();
    ASSERT_GT(child, 0);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getpid());
    for (const std::string& name : std::vector<std::string>{"a.bin.tmp." + dead + "-0123456789abcdef", "a.bin.tmp." + alive + "-0123456789abcdef",
             "a.bin.tmp." + dead + "-0123", "a.bin.tmp.x-0123456789abcdef", "a.bin", "a.bin.tmp",
             "other.bin.tmp." + dead + "-0123456789abcdef"}) {
        repo.write(name, "x");
    }
    auto dir = open_directory(repo.root);
    ASSERT_TRUE(dir.ok());
    remove_stale_temporaries(*dir, [](std::string_view name) { return name == "a.bin"; });
    // Listed sorted: where the two ids fall among the names depends on their digits.
    std::vector<std::string> kept = {"a.bin", "a.bin.tmp", "a.bin.tmp." + alive + "-0123456789abcdef",
                                     "a.bin.tmp." + dead + "-0123", "a.bin.tmp.x-0123456789abcdef",
                                     "other.bin.tmp." + dead + "-0123456789abcdef"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(repo.root), kept);
}

TEST(FileLayer, HeadOfALongFileKeepsCompleteLines) {
    TempRepo repo;
    // Past the bound the file may hold anything, even invalid UTF-8.
    repo.write("go.mod", "module a/b\nsecond line\n" + std::string(100, '\xFF'));
    EXPECT_EQ(read_utf8_head(repo.path("go.mod"), 30), "module a/b\nsecond line\n");
    EXPECT_EQ(read_utf8_head(repo.path("go.mod"), 15), "module a/b\n");
    EXPECT_EQ(read_utf8_head(repo.path("go.mod"), 5), "");
    repo.write("short", "module x\n");
    EXPECT_EQ(read_utf8_head(repo.path("short"), 100), "module x\n");
    repo.write("bad", "caf\xE9\n");
    EXPECT_FALSE(read_utf8_head(repo.path("bad"), 100));
    EXPECT_FALSE(read_utf8_head(repo.path("missing"), 100));
}

// Directories inside a root are opened or created without following links;
// the root itself may be a link.
TEST(FileLayer, DirectoriesInsideFollowNoLinks) {
    TempRepo repo;
    TempRepo outside;
    ASSERT_EQ(::symlink(repo.root.c_str(), outside.path("root-link").c_str()), 0);
    const auto created = open_directories_inside(outside.path("root-link"), "a/b", true);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_TRUE(*created);
    EXPECT_TRUE(std::filesystem::is_directory(repo.path("a/b")));
    EXPECT_TRUE(*open_directories_inside(repo.root, "a/b", false));
    EXPECT_FALSE(*open_directories_inside(repo.root, "a/c", false));
    EXPECT_FALSE(std::filesystem::exists(repo.path("a/c")));

    outside.mkdir("target");
    ASSERT_EQ(::symlink(outside.path("target").c_str(), repo.path("link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("target").c_str(), repo.path("a/inner").c_str()), 0);
    repo.write("file", "x");
    struct Case {
        std::string relative;
        std::string error;
    };
    const Case cases[] = {
        {"link/b", repo.path("link") + ": is a symbolic link"},
        {"a/inner", repo.path("a/inner") + ": is a symbolic link"},
        {"file/b", repo.path("file") + ": not a directory"},
        {"a/../link", repo.path("a/..") + ": leaves the directory"},
    };
    for (const Case& c : cases) {
        for (const bool create : {true, false}) {
            const auto opened = open_directories_inside(repo.root, c.relative, create);
            ASSERT_FALSE(opened.ok()) << c.relative;
            EXPECT_EQ(opened.error(), c.error);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path("target")));
}

// A build's read never follows a link: the caller chose the directory and
// the name, and an entry swapped for a link since must lead nowhere.
TEST(FileLayer, BuildReadsFollowNoLink) {
    TempRepo repo;
    TempRepo outside;
    repo.write("a.py", "inside\n");
    outside.write("secret.py", "outside\n");
    ASSERT_EQ(::symlink(outside.path("secret.py").c_str(), repo.path("out.py").c_str()), 0);
    ASSERT_EQ(::symlink("a.py", repo.path("alias.py").c_str()), 0);
    ASSERT_EQ(::mkfifo(repo.path("pipe.py").c_str(), 0600), 0);
    repo.mkdir("dir.py");
    const OpenDirectory dir = std::move(open_directory(repo.root)).value();
    struct Case {
        std::string name;
        std::string result;  // the text, or the failure after the path
    };
    const Case cases[] = {
        {"a.py", "inside\n"},
        {"out.py", ": is a symbolic link"},
        {"alias.py", ": is a symbolic link"},  // inside or not: the caller resolves links
        {"pipe.py", ": not a regular file"},
        {"dir.py", ": Is a directory"},
        {"missing.py", ": No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto read = read_build_input_at(dir.fd, c.name, repo.path(c.name), 100);
        EXPECT_EQ(read.ok() ? *read : read.error().substr(repo.path(c.name).size()), c.result) << c.name;
        const auto head = read_build_input_head_at(dir.fd, c.name, repo.path(c.name), 100);
        EXPECT_EQ(head.value_or("none"), read.ok() ? c.result : "none") << c.name;
    }
    const auto too_long = read_build_input_at(dir.fd, "a.py", repo.path("a.py"), 6);
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), repo.path("a.py") + ": larger than 6 bytes");
    // The head keeps its complete lines within the bound, as read_utf8_head.
    repo.write("go.mod", "module a/b\nsecond line\n" + std::string(100, '\xFF'));
    EXPECT_EQ(read_build_input_head_at(dir.fd, "go.mod", repo.path("go.mod"), 30), "module a/b\nsecond line\n");
    EXPECT_EQ(read_build_input_head_at(dir.fd, "go.mod", repo.path("go.mod"), 5), "");
}

// 0 when the read of `name` throws a shortage of `error_number`, 1 when it
// fails as the file's own failure, 2 when it succeeds.
int outcome_of_read(const std::string& dir, const std::string& name, int error_number) {
    try {
        const auto read = read_build_input_at(AT_FDCWD, dir + "/" + name, dir + "/" + name);
        return read.ok() ? 2 : 1;
    } catch (const ResourceShortage& shortage) {
        return shortage.error_number == error_number ? 0 : 3;
    }
}

// A repository with a small file and a sparse one of two gigabytes.
struct SmallAndHugeFiles {
    TempRepo repo;
    SmallAndHugeFiles() {
        repo.write("small.py", std::string(4096, 'x'));
        repo.write("huge.py", "");
        std::filesystem::resize_file(repo.path("huge.py"), std::uintmax_t{2} << 30);
    }
    // The outcome_of_read of `name` in a child under the limit.
    int read_under(int resource, rlim_t room, const char* name, int error_number) const {
        return testing_support::status_under_limit(resource, room,
                                                   [&] { return outcome_of_read(repo.root, name, error_number); });
    }
};

// Running out of descriptors is the machine's failure, thrown so that a
// build does not leave the file out.
TEST(FileLayer, BuildReadsThrowWhenDescriptorsRunOut) {
    const SmallAndHugeFiles files;
    EXPECT_EQ(files.read_under(RLIMIT_NOFILE, 0, "small.py", EMFILE), 0);
    EXPECT_EQ(files.read_under(RLIMIT_NOFILE, 8, "small.py", EMFILE), 2);
}

// Memory refused for a small file is the machine's failure; for a file of
// two gigabytes, with room left for the rest, the file's own.
TEST(FileLayer, BuildReadsThrowWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator reserves address space of its own: no limit on it holds";
#endif
    const SmallAndHugeFiles files;
    const auto small_when_full = [&] {
        // Takes what address space is left, so that even a small buffer is refused.
        std::vector<void*> taken;
        taken.reserve(1024);
        for (std::size_t size = std::size_t{1} << 30; size >= 4096;) {
            void* block = std::malloc(size);
            if (block == nullptr) {
                size /= 2;
                continue;
            }
            std::memset(block, 0, 1);
            taken.push_back(block);
        }
        return outcome_of_read(files.repo.root, "small.py", ENOMEM);
    };
    EXPECT_EQ(testing_support::status_under_limit(RLIMIT_AS, rlim_t{512} << 20, small_when_full), 0);
    EXPECT_EQ(files.read_under(RLIMIT_AS, rlim_t{512} << 20, "huge.py", ENOMEM), 1);
}

}  // namespace
}  // namespace tarnwick
