#include "store/shard_staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "store/manifest.h"
#include "store_test_support.h"

namespace tarnwick {
namespace {

using namespace store_test;

// Stages the shard file at `path` through its directory, opened as the
// store opens it.
Result<StagedShard, StoreError> stage_at(const std::string& path, const std::optional<std::string>& listed,
                                         const ShardEncoding& encode) {
    const std::size_t slash = path.rfind('/');
    auto dir = open_directory(path.substr(0, slash));
    if (!dir.ok()) return fail(StoreIoError{dir.error()});
    return stage_shard(*dir, path.substr(slash + 1), listed, encode);
}

// Bytes whose every window differs, so a misplaced piece cannot look right.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// An encoding that sends `bytes` in pieces of `piece` bytes; with
// `refuse_after` it fails as a refused image does once that many pieces
// went out. `seen` gets the directory listing after each piece.
struct FakeEncoding {
    std::string bytes;
    std::size_t piece = 7;
    std::optional<std::size_t> refuse_after{};
    std::string dir{};
    std::vector<std::vector<std::string>>* seen = nullptr;

    Result<std::size_t, StoreError> operator()(const ImageSink& sink) const {
        std::size_t sent = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            if (refuse_after && sent == *refuse_after) return fail(StoreArchiveError{});
            auto taken = sink(std::string_view(bytes).substr(at, piece));
            if (!taken) return fail(std::move(taken.error()));
            ++sent;
            if (seen) seen->push_back(names_in(dir));
        }
        if (refuse_after) return fail(StoreArchiveError{});
        return bytes.size();
    }
};

struct StagingCase {
    const char* name;
    std::optional<std::string> old;  // the old file's bytes; none: no file
    bool listed;                     // the old manifest lists the new bytes' hash
};

// Every way the old file can differ ends with "{file}.new" holding the new
// bytes whole and the old file untouched.
TEST(StageShard, StagedFileHoldsTheWholeNewImage) {
    const std::string fresh = patterned(100);
    std::string middle = fresh;
    middle[50] = static_cast<char>(middle[50] ^ 0x40);
    const std::vector<StagingCase> cases = {
        {"no old file", std::nullopt, true},
        {"differs in the middle", middle, true},
        {"differs in the first byte", "x" + fresh.substr(1), true},
        {"differs in the last byte", fresh.substr(0, 99) + "x", true},
        {"old file longer", fresh + "tail", true},
        {"old file shorter", fresh.substr(0, 60), true},
        {"old file empty", "", true},
        {"equal but the manifest lists another hash", fresh, false},
    };
    for (const StagingCase& c : cases) {
        TempDir tmp;
        const std::string path = tmp / "s.gmap";
        if (c.old) write_file(path, *c.old);
        const std::optional<std::string> listed =
            c.listed ? std::optional<std::string>(shard_content_hash(fresh)) : std::optional<std::string>("0");
        auto staged = stage_at(path, listed, FakeEncoding{fresh, 7, std::nullopt, tmp.str(), nullptr});
        ASSERT_TRUE(staged.ok()) << c.name << ": " << store_error_text(staged.error());
        EXPECT_FALSE(staged->unchanged) << c.name;
        EXPECT_EQ(staged->content_hash, shard_content_hash(fresh)) << c.name;
        EXPECT_EQ(read_file(tmp / "s.gmap.new"), fresh) << c.name;
        if (c.old) {
            EXPECT_EQ(read_file(path), *c.old) << c.name;
        }
        std::vector<std::string> expected = {"s.gmap.new"};
        if (c.old) expected.insert(expected.begin(), "s.gmap");
        EXPECT_EQ(names_in(tmp.path), expected) << c.name;
    }
}

// The equal prefix is copied from the old file a buffer at a time: an image
// of several buffers that differs only near its end, sent in whole buffers.
TEST(StageShard, LongEqualPrefixIsCopiedWhole) {
    TempDir tmp;
    const std::string fresh = patterned(2 * shard_piece_size + 1000);
    std::string old = fresh;
    old[2 * shard_piece_size + 10] = static_cast<char>(old[2 * shard_piece_size + 10] ^ 1);
    write_file(tmp / "s.gmap", old);
    auto staged = stage_at(tmp / "s.gmap", shard_content_hash(old),
                              FakeEncoding{fresh, shard_piece_size, std::nullopt, "", nullptr});
    ASSERT_TRUE(staged.ok()) << store_error_text(staged.error());
    EXPECT_TRUE(read_file(tmp / "s.gmap.new") == fresh);
}

// An equal, listed file is only read: no file or temporary appears at any
// point, and the file itself is not touched.
TEST(StageShard, EqualListedFileIsNeverWritten) {
    TempDir tmp;
    const std::string fresh = patterned(100);
    write_file(tmp / "s.gmap", fresh);
    struct stat before {};
    ASSERT_EQ(::stat((tmp / "s.gmap").c_str(), &before), 0);
    std::vector<std::vector<std::string>> seen;
    auto staged = stage_at(tmp / "s.gmap", shard_content_hash(fresh),
                              FakeEncoding{fresh, 7, std::nullopt, tmp.str(), &seen});
    ASSERT_TRUE(staged.ok()) << store_error_text(staged.error());
    EXPECT_TRUE(staged->unchanged);
    EXPECT_EQ(staged->content_hash, shard_content_hash(fresh));
    ASSERT_EQ(seen.size(), 15u);
    for (const auto& names : seen) EXPECT_EQ(names, std::vector<std::string>{"s.gmap"});
    EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"s.gmap"});
    struct stat after {};
    ASSERT_EQ(::stat((tmp / "s.gmap").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Without a listed hash, or with a link in the file's place, the old bytes
// do not count, however equal.
TEST(StageShard, UnlistedOrLinkedFileIsWrittenAgain) {
    const std::string fresh = patterned(100);
    {
        TempDir tmp;
        write_file(tmp / "s.gmap", fresh);
        auto staged = stage_at(tmp / "s.gmap", std::nullopt, FakeEncoding{fresh});
        ASSERT_TRUE(staged.ok());
        EXPECT_FALSE(staged->unchanged);
        EXPECT_EQ(read_file(tmp / "s.gmap.new"), fresh);
    }
    {
        TempDir tmp;
        write_file(tmp / "real", fresh);
        fs::create_symlink(tmp / "real", tmp / "s.gmap");
        auto staged = stage_at(tmp / "s.gmap", shard_content_hash(fresh), FakeEncoding{fresh});
        ASSERT_TRUE(staged.ok());
        EXPECT_FALSE(staged->unchanged);
        EXPECT_EQ(read_file(tmp / "s.gmap.new"), fresh);
        EXPECT_TRUE(fs::is_symlink(tmp / "s.gmap"));
    }
}

// A refused encoding leaves the directory as it was, wherever the refusal
// came: before a piece, while still comparing, or after staging began.
TEST(StageShard, RefusedEncodingLeavesNothingBehind) {
    const std::string fresh = patterned(100);
    std::string early_change = fresh;
    early_change[3] = static_cast<char>(early_change[3] ^ 1);
    struct RefusalCase {
        const char* name;
        std::optional<std::string> old;
        std::size_t refuse_after;
    };
    const std::vector<RefusalCase> cases = {
        {"no old file, at once", std::nullopt, 0},
        {"no old file, midway", std::nullopt, 5},
        {"equal so far", fresh, 5},
        {"equal to the end", fresh, 15},
        {"differed early", early_change, 5},
    };
    for (const RefusalCase& c : cases) {
        TempDir tmp;
        if (c.old) write_file(tmp / "s.gmap", *c.old);
        auto staged = stage_at(tmp / "s.gmap", shard_content_hash(fresh),
                                  FakeEncoding{fresh, 7, c.refuse_after, tmp.str(), nullptr});
        ASSERT_FALSE(staged.ok()) << c.name;
        EXPECT_TRUE(std::holds_alternative<StoreArchiveError>(staged.error())) << c.name;
        EXPECT_EQ(names_in(tmp.path), c.old ? std::vector<std::string>{"s.gmap"} : std::vector<std::string>{})
            << c.name;
        if (c.old) {
            EXPECT_EQ(read_file(tmp / "s.gmap"), *c.old) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarnwick
