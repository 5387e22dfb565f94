#include "engine/parse_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/cache_contents.h"
#include "engine/parse_cache_format.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

FileParse small_parse(NodeId id) {
    FileParse parse;
    parse.nodes.push_back(Node{id, 1, Confidence::Strong, {}});
    add_node(parse.nav, id, "m", "m", 1, std::nullopt);
    return parse;
}

TEST(ParseCache, SaveLoadClear) {
    TempRepo repo;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load_parse_cache(repo.root).entries.empty());
    EXPECT_TRUE(clear_parse_cache(repo.root).ok());  // neither file nor .ai exists

    ParseCache cache = new_parse_cache();
    ensure_cache_context(cache, "file://" + repo.root, "");
    cache_insert(cache, "a.py", 11, "python", small_parse(5));
    ASSERT_TRUE(save_parse_cache(cache, repo.root).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(repo.path(".ai/tarnwick/parse_cache.bin")));
    EXPECT_FALSE(std::filesystem::exists(repo.path(".ai/tarnwick/parse_cache.bin.tmp")));

    const ParseCache loaded = load_parse_cache(repo.root);
    EXPECT_EQ(loaded.entries, cache.entries);
    EXPECT_EQ(loaded.repo_canonical, "file://" + repo.root);
    EXPECT_TRUE(cache_lookup(loaded, "a.py", 11, "python").has_value());
    EXPECT_FALSE(cache_lookup(loaded, "a.py", 12, "python").has_value());
    EXPECT_FALSE(cache_lookup(loaded, "a.py", 11, "go").has_value());
    EXPECT_FALSE(cache_lookup(loaded, "b.py", 11, "python").has_value());

    ASSERT_TRUE(clear_parse_cache(repo.root).ok());
    EXPECT_FALSE(std::filesystem::exists(repo.path(".ai/tarnwick/parse_cache.bin")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A loaded cache that nothing changed is not written again; one whose file
// is gone, or whose context or entries changed, is.
TEST(ParseCache, SaveSkipsOnlyAnUnchangedRewrite) {
    TempRepo repo;
    const std::string file = repo.path(".ai/tarnwick/parse_cache.bin");
    const auto inode_of = [&] {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    ParseCache cache = new_parse_cache();
    ensure_cache_context(cache, "file://" + repo.root, "");
    cache_insert(cache, "a.py", 11, "python", small_parse(5));
    ASSERT_TRUE(save_parse_cache(cache, repo.root).ok());

    std::optional<StoredCacheFile> stored;
    ParseCache loaded = load_parse_cache(repo.root, &stored);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(cache_unchanged_since_load(loaded, *stored));
    const ino_t first = inode_of();
    ASSERT_TRUE(save_parse_cache(loaded, repo.root, stored).ok());
    EXPECT_EQ(inode_of(), first);  // left alone

    ParseCache moved = loaded;
    testing::internal::CaptureStderr();
    ensure_cache_context(moved, "file://elsewhere", "");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cache_unchanged_since_load(moved, *stored));
    ParseCache counted = loaded;
    counted.reparsed = 1;
    EXPECT_FALSE(cache_unchanged_since_load(counted, *stored));
    counted.reparsed = 0;
    counted.evicted = 1;
    EXPECT_FALSE(cache_unchanged_since_load(counted, *stored));

    // The loaded file was removed meanwhile: the unchanged cache is written.
    std::filesystem::remove(file);
    ASSERT_TRUE(save_parse_cache(loaded, repo.root, stored).ok());
    EXPECT_EQ(load_parse_cache(repo.root).entries, loaded.entries);

    // No stored file is described for a missing cache.
    std::filesystem::remove(file);
    std::optional<StoredCacheFile> none = StoredCacheFile{};
    EXPECT_TRUE(load_parse_cache(repo.root, &none).entries.empty());
    EXPECT_FALSE(none.has_value());
}

// A parse is moved out of an entry read from the file; the entry stays, still
// answers from its stored bytes, and is saved from them. An entry the cache
// holds only in memory hands out copies.
TEST(ParseCache, TakenParsesStayStoredAndAreSaved) {
    TempRepo repo;
    ParseCache cache = new_parse_cache();
    ensure_cache_context(cache, "file://" + repo.root, "");
    cache_insert(cache, "a.py", 11, "python", small_parse(5));
    cache_insert(cache, "b.py", 12, "python", small_parse(6));
    EXPECT_EQ(cache_take(cache, "a.py", 11, "python"), small_parse(5));
    EXPECT_FALSE(cache.entries.at("a.py").parse_taken);
    EXPECT_EQ(cache.entries.at("a.py").parse, small_parse(5));
    ASSERT_TRUE(save_parse_cache(cache, repo.root).ok());

    std::optional<StoredCacheFile> stored;
    ParseCache loaded = load_parse_cache(repo.root, &stored);
    ASSERT_NE(loaded.file_bytes, nullptr);
    EXPECT_EQ(loaded.entries, cache.entries);
    EXPECT_FALSE(cache_take(loaded, "a.py", 99, "python").has_value());
    EXPECT_FALSE(cache_take(loaded, "a.py", 11, "go").has_value());
    EXPECT_EQ(cache_take(loaded, "a.py", 11, "python"), small_parse(5));
    EXPECT_TRUE(loaded.entries.at("a.py").parse_taken);
    EXPECT_TRUE(loaded.entries.at("a.py").parse.nodes.empty());
    EXPECT_EQ(cache_take(loaded, "a.py", 11, "python"), small_parse(5));
    EXPECT_EQ(cache_lookup(loaded, "a.py", 11, "python"), small_parse(5));
    EXPECT_TRUE(cache_unchanged_since_load(loaded, *stored));

    // Saved with the other entry replaced: the taken one comes back whole.
    cache_insert(loaded, "b.py", 13, "python", small_parse(7));
    std::filesystem::remove(repo.path(".ai/tarnwick/parse_cache.bin"));
    ASSERT_TRUE(save_parse_cache(loaded, repo.root, stored).ok());
    const ParseCache saved = load_parse_cache(repo.root);
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_EQ(saved.entries.at("a.py").parse, small_parse(5));
    EXPECT_EQ(saved.entries.at("b.py").parse, small_parse(7));
    EXPECT_EQ(saved.entries.at("b.py").content_hash, 13u);

    // The taken parses are gone with the bytes that held them: such a cache
    // cannot be written, and says why.
    ParseCache bytes_dropped = loaded;
    bytes_dropped.file_bytes.reset();
    EXPECT_FALSE(encode_parse_cache(bytes_dropped).ok());
}

// A parse put in encoded answers as the parse, and saves as it would.
TEST(ParseCache, EncodedInsertIsTheParse) {
    FileParse parse = small_parse(5);
    for (NodeId id = 6; id < 40; ++id) add_node(parse.nav, id * 977, "f", "m::f", 3, NodeId{5});
    ParseCache plain = new_parse_cache();
    ParseCache encoded = new_parse_cache();
    cache_insert(plain, "a.py", 11, "python", parse);
    cache_insert_encoded(encoded, "a.py", 11, "python", parse);
    EXPECT_TRUE(encoded.entries.at("a.py").parse.nodes.empty());
    EXPECT_EQ(cache_lookup(encoded, "a.py", 11, "python"), parse);
    EXPECT_EQ(cache_take(encoded, "a.py", 11, "python"), parse);
    EXPECT_FALSE(cache_take(encoded, "a.py", 12, "python").has_value());
    EXPECT_EQ(*encode_parse_cache(encoded), *encode_parse_cache(plain));
}

TEST(ParseCache, UnusableFilesLoadAsNewCache) {
    TempRepo repo;
    // The previous engine read .tsx and .jsx files with the TypeScript
    // dialect, which drops everything after the first JSX element: none of
    // its entries may be reused.
    ParseCache other = new_parse_cache();
    other.version = "0.4.18";
    cache_insert(other, "a.py", 1, "python", FileParse{});
    cache_insert(other, "src/Orders.tsx", 2, "typescript", FileParse{});
    const std::string valid_other = *encode_parse_cache(other);
    ParseCache good = new_parse_cache();
    cache_insert(good, "a.py", 1, "python", FileParse{});
    const std::string valid = *encode_parse_cache(good);
    const struct {
        std::string bytes;
        std::size_t entries;
    } cases[] = {{"", 0}, {valid_other, 0}, {valid.substr(0, valid.size() - 1), 0},
                 {valid + "extra", 1}, {std::string(100, '\xff'), 0}};
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        repo.write(".ai/tarnwick/parse_cache.bin", c.bytes);
        const ParseCache loaded = load_parse_cache(repo.root);
        EXPECT_EQ(loaded.entries.size(), c.entries);
        EXPECT_EQ(loaded.version, "0.4.27");
    }
    std::filesystem::remove(repo.path(".ai/tarnwick/parse_cache.bin"));
    ASSERT_EQ(::mkfifo(repo.path(".ai/tarnwick/parse_cache.bin").c_str(), 0644), 0);
    EXPECT_TRUE(load_parse_cache(repo.root).entries.empty());  // must not block
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ParseCache, ContextChangeDiscardsEntriesWithOneLine) {
    ParseCache cache = new_parse_cache();
    testing::internal::CaptureStderr();
    ensure_cache_context(cache, "file:///r", "");
    ensure_cache_context(cache, "file:///r2", "");  // no entries: silent
    cache_insert(cache, "a.go", 1, "go", FileParse{});
    cache_insert(cache, "b.go", 1, "go", FileParse{});
    ensure_cache_context(cache, "file:///r2", "");
    EXPECT_EQ(cache.entries.size(), 2u);
    ensure_cache_context(cache, "file:///r2", "example.com/m");
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_EQ(cache.go_prefix, "example.com/m");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[incremental] build context changed (repo path or go.mod module), discarding 2 cached parses\n");
}

TEST(ParseCache, SaveFailsWhenCacheDirectoryIsAFile) {
    TempRepo repo;
    repo.write(".ai", "not a directory");
    const auto saved = save_parse_cache(new_parse_cache(), repo.root);
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.ok() ? false : saved.error().empty());
}

TEST(ParseCache, SaveDoesNotWriteThroughAPlantedLink) {
    TempRepo repo;
    TempRepo outside;
    outside.write("victim.txt", "keep me");
    repo.mkdir(".ai/tarnwick");
    ASSERT_EQ(::symlink(outside.path("victim.txt").c_str(),
                        repo.path(".ai/tarnwick/parse_cache.bin.tmp").c_str()), 0);
    ASSERT_TRUE(save_parse_cache(new_parse_cache(), repo.root).ok());
    std::ifstream victim(outside.path("victim.txt"));
    std::string kept((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");
    EXPECT_EQ(load_parse_cache(repo.root).version, "0.4.27");
    EXPECT_EQ(std::filesystem::file_size(repo.path(".ai/tarnwick/parse_cache.bin")), 46u);
}

// The cache directory is created and used inside the repository only: a link
// on the way (".ai" or ".ai/tarnwick") is refused, nothing is read from or
// written or removed through it.
TEST(ParseCache, NoLinkInsideTheRepositoryIsFollowed) {
    for (const std::string link : {".ai", ".ai/tarnwick"}) {
        TempRepo repo;
        TempRepo outside;
        outside.write("parse_cache.bin", "not ours");
        if (link != ".ai") repo.mkdir(".ai");
        ASSERT_EQ(::symlink(outside.root.c_str(), repo.path(link).c_str()), 0);
        ParseCache cache = new_parse_cache();
        cache_insert(cache, "a.py", 11, "python", small_parse(5));
        const auto saved = save_parse_cache(cache, repo.root);
        ASSERT_FALSE(saved.ok()) << link;
        EXPECT_EQ(saved.error(), repo.path(link) + ": is a symbolic link");
        const auto cleared = clear_parse_cache(repo.root);
        ASSERT_FALSE(cleared.ok()) << link;
        EXPECT_EQ(cleared.error(), repo.path(link) + ": is a symbolic link");
        // The file there keeps its bytes and is not read as a cache either.
        outside.write("parse_cache.bin", std::string(*encode_parse_cache(cache)));
        EXPECT_TRUE(load_parse_cache(repo.root).entries.empty()) << link;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.root),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// ---- the journal --------------------------------------------------------------

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t u64_at(const std::string& bytes, std::size_t pos) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    return value;
}

// Where each record of a journal ends.
std::vector<std::size_t> record_ends(const std::string& journal) {
    std::vector<std::size_t> ends;
    for (std::size_t pos = 0; pos + 16 <= journal.size();) {
        pos += 16 + u64_at(journal, pos);
        ends.push_back(pos);
    }
    return ends;
}

// ---- damage to the cache file ---------------------------------------------------

// Which part of a cache file of entries a byte lies in.
enum class FilePart { head, entry_length, entry_path, entry_rest, entry_checksum };

struct ByteInFile {
    FilePart part;
    std::size_t entry = 0;  // its place in the file, for a byte of an entry
};

// The part of each byte of a cache file, read from its layout: the head and
// its checksum, then each entry's length, body (its path first) and checksum.
std::vector<ByteInFile> file_parts(const std::string& bytes, std::size_t entries) {
    std::size_t pos = 0;
    for (int text = 0; text < 3; ++text) pos += 8 + u64_at(bytes, pos);
    pos += 8 + 8;  // the entry count, the checksum
    std::vector<ByteInFile> parts(pos, ByteInFile{FilePart::head});
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::size_t length = u64_at(bytes, pos);
        const std::size_t path = 8 + u64_at(bytes, pos + 8);
        parts.insert(parts.end(), 8, ByteInFile{FilePart::entry_length, entry});
        parts.insert(parts.end(), path, ByteInFile{FilePart::entry_path, entry});
        parts.insert(parts.end(), length - path, ByteInFile{FilePart::entry_rest, entry});
        parts.insert(parts.end(), 8, ByteInFile{FilePart::entry_checksum, entry});
        pos += 8 + length + 8;
    }
    return parts;
}

// A cache file with one byte changed, anywhere, loads as entries that are
// each as saved: a changed byte in the head loses them all, one in an
// entry's path, parse or checksum loses that entry alone, and one in an
// entry's length loses it and may lose those after it (they can no longer be
// found), never one before.
TEST(ParseCache, ChangedByteInTheFileCostsOnlyItsEntries) {
    TempRepo repo;
    ParseCache cache = new_parse_cache();
    ensure_cache_context(cache, "file://" + repo.root, "");
    for (NodeId i = 0; i < 3; ++i) cache_insert(cache, "m" + std::to_string(i) + ".py", 100 + i, "python", small_parse(i));
    ASSERT_TRUE(save_parse_cache(cache, repo.root).ok());
    const std::string file = repo.path(".ai/tarnwick/parse_cache.bin");
    const std::string saved = file_text(file);
    const CacheContents whole = cache_contents(load_parse_cache(repo.root));
    ASSERT_EQ(whole.size(), 3u);
    std::vector<std::string> order;  // the entries' paths as the file lists them
    for (const auto& [path, entry] : cache.entries) order.push_back(path);
    const std::vector<ByteInFile> parts = file_parts(saved, order.size());
    ASSERT_EQ(parts.size(), saved.size());

    const struct {
        FilePart part;
        const char* name;
    } cases[] = {
        {FilePart::head, "head"},
        {FilePart::entry_length, "an entry's length"},
        {FilePart::entry_path, "an entry's path"},
        {FilePart::entry_rest, "an entry's content hash, language or parse"},
        {FilePart::entry_checksum, "an entry's checksum"},
    };
    for (const auto& c : cases) {
        std::size_t tried = 0;
        for (std::size_t at = 0; at < saved.size(); ++at) {
            if (parts[at].part != c.part) continue;
            ++tried;
            for (const unsigned char flip : {0x01, 0x80}) {
                std::string damaged = saved;
                damaged[at] = static_cast<char>(damaged[at] ^ flip);
                repo.write(".ai/tarnwick/parse_cache.bin", damaged);
                const CacheContents loaded = cache_contents(load_parse_cache(repo.root));
                for (const auto& [path, contents] : loaded) {
                    ASSERT_TRUE(whole.count(path) == 1 && whole.at(path) == contents) << c.name << " " << at;
                }
                if (c.part == FilePart::head) {
                    EXPECT_TRUE(loaded.empty()) << at;
                    continue;
                }
                const std::size_t hit = parts[at].entry;
                for (std::size_t entry = 0; entry < order.size(); ++entry) {
                    const bool kept = loaded.count(order[entry]) == 1;
                    if (entry == hit) {
                        EXPECT_FALSE(kept) << c.name << " " << at;
                    } else if (entry < hit || c.part != FilePart::entry_length) {
                        EXPECT_TRUE(kept) << c.name << " " << at << " " << order[entry];
                    }
                }
            }
        }
        EXPECT_GT(tried, 0u) << c.name;
    }
}

// A cache of 40 files saved whole, loaded, and changed as a build changes
// it: one file's entry replaced, one added, one removed.
struct JournaledChange {
    TempRepo repo;
    CacheContents before;  // the cache file alone
    CacheContents after;   // what the build left
    std::optional<StoredCacheFile> stored;
    ParseCache changed;

    JournaledChange() {
        ParseCache cache = new_parse_cache();
        ensure_cache_context(cache, "file://" + repo.root, "");
        for (NodeId i = 0; i < 40; ++i) {
            cache_insert(cache, "m" + std::to_string(i) + ".py", 100 + i, "python", small_parse(i));
        }
        EXPECT_TRUE(save_parse_cache(cache, repo.root).ok());
        changed = load_parse_cache(repo.root, &stored);
        before = cache_contents(changed);
        cache_insert_encoded(changed, "m1.py", 201, "python", small_parse(201));
        changed.reparsed = 2;
        cache_insert_encoded(changed, "new.py", 300, "python", small_parse(300));
        changed.entries.erase("m2.py");
        changed.evicted_paths.push_back("m2.py");
        changed.evicted = 1;
        after = cache_contents(changed);
    }

    // The cache file alone (or nothing), then the first `records` of the
    // journal's changes (put m1.py, put new.py, remove m2.py), in order.
    CacheContents expected(bool with_file, std::size_t records) const {
        CacheContents out = with_file ? before : CacheContents{};
        if (records > 0) out["m1.py"] = after.at("m1.py");
        if (records > 1) out["new.py"] = after.at("new.py");
        if (records > 2) out.erase("m2.py");
        return out;
    }
};

// A build's changes go to the journal and leave the cache file as it was;
// whatever is left of either file, the cache loads as the file alone plus
// the journal's whole records before the first cut or damaged one, so every
// entry it answers with is right and a lost entry costs its file a parse.
TEST(ParseCache, JournalDamageCostsOnlyItsEntries) {
    JournaledChange setup;
    const std::string file = setup.repo.path(".ai/tarnwick/parse_cache.bin");
    const std::string journal_path = setup.repo.path(".ai/tarnwick/parse_cache.journal");
    const std::string whole = file_text(file);
    ASSERT_TRUE(save_parse_cache(setup.changed, setup.repo.root, setup.stored).ok());
    EXPECT_EQ(file_text(file), whole);
    const std::string journal = file_text(journal_path);
    const std::vector<std::size_t> ends = record_ends(journal);
    ASSERT_EQ(ends.size(), 4u);  // the first record, then the three changes
    ASSERT_EQ(ends.back(), journal.size());
    std::string flipped_second = journal;
    flipped_second[ends[1] + 40] ^= 0x20;
    std::string flipped_head = journal;
    flipped_head[20] ^= 0x01;
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> journal;
        bool with_file;
        std::size_t records;
    } cases[] = {
        {"whole", whole, journal, true, 3},
        {"last record cut", whole, journal.substr(0, journal.size() - 3), true, 2},
        {"first change cut", whole, journal.substr(0, ends[1] - 10), true, 0},
        {"only the first record", whole, journal.substr(0, ends[0]), true, 0},
        {"second change damaged", whole, flipped_second, true, 1},
        {"first record damaged", whole, flipped_head, true, 0},
        {"journal missing", whole, std::nullopt, true, 0},
        {"cache file missing", std::nullopt, journal, false, 3},
        {"cache file cut in its head", whole.substr(0, 30), journal, false, 3},
        {"journal of zeros", whole, std::string(journal.size(), '\0'), true, 0},
        {"a whole record whose parse does not decode", whole,
         journal + journal_put_record("bad.py", 1, "python", "junk") + journal_remove_record("m0.py"), true, 3},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        std::filesystem::remove(journal_path);
        if (c.file) setup.repo.write(".ai/tarnwick/parse_cache.bin", *c.file);
        if (c.journal) setup.repo.write(".ai/tarnwick/parse_cache.journal", *c.journal);
        const ParseCache loaded = load_parse_cache(setup.repo.root);
        EXPECT_EQ(cache_contents(loaded), setup.expected(c.with_file, c.records)) << c.name;
        EXPECT_EQ(loaded.repo_canonical, "file://" + setup.repo.root) << c.name;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The next save after a cut journal appends after its whole records, so
// what it appends is read; the journal of another context is started anew.
TEST(ParseCache, AppendsFollowTheWholeRecords) {
    JournaledChange setup;
    const std::string journal_path = setup.repo.path(".ai/tarnwick/parse_cache.journal");
    ASSERT_TRUE(save_parse_cache(setup.changed, setup.repo.root, setup.stored).ok());
    const std::string journal = file_text(journal_path);
    for (const std::string& left : {journal.substr(0, journal.size() - 3), std::string("not a journal")}) {
        setup.repo.write(".ai/tarnwick/parse_cache.journal", left);
        std::optional<StoredCacheFile> stored;
        ParseCache cache = load_parse_cache(setup.repo.root, &stored);
        ASSERT_TRUE(stored.has_value());
        cache_insert_encoded(cache, "later.py", 400, "python", small_parse(400));
        cache.reparsed = 1;
        ASSERT_TRUE(save_parse_cache(cache, setup.repo.root, stored).ok());
        EXPECT_EQ(cache_contents(load_parse_cache(setup.repo.root)), cache_contents(cache));
        EXPECT_TRUE(std::filesystem::exists(journal_path));
    }
}

std::uint64_t inode_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A journal is read and appended to only when it is the cache's own file: a
// regular file with no other name, within the size a save leaves it. Any
// other is not read (the reason kept for the build's warning), and the next
// save puts a new journal in its place without writing into what was there
// (a file outside the repository that a hard or symbolic link leads to).
TEST(ParseCache, OnlyTheCachesOwnJournalIsReadOrWritten) {
    const std::string outside_text = "1\n2\n3\n";
    const struct {
        const char* name;
        void (*plant)(const TempRepo& repo, const std::string& journal, const std::string& outside);
        std::string refused;  // after the journal's path; empty when it is read
    } cases[] = {
        {"made by the save", [](const TempRepo&, const std::string&, const std::string&) {}, ""},
        {"hard link to a file outside",
         [](const TempRepo&, const std::string& journal, const std::string& outside) {
             std::filesystem::remove(journal);
             std::filesystem::create_hard_link(outside, journal);
         },
         ": has other links"},
        {"symbolic link to a file outside",
         [](const TempRepo&, const std::string& journal, const std::string& outside) {
             std::filesystem::remove(journal);
             std::filesystem::create_symlink(outside, journal);
         },
         ": is a symbolic link"},
        {"FIFO",
         [](const TempRepo&, const std::string& journal, const std::string&) {
             std::filesystem::remove(journal);
             ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
         },
         ": is not a regular file"},
        {"far larger than a save leaves it (sparse)",
         [](const TempRepo&, const std::string& journal, const std::string&) {
             ASSERT_EQ(::truncate(journal.c_str(), off_t{1} << 31), 0);
         },
         ": larger than "},
    };
    for (const auto& c : cases) {
        JournaledChange setup;
        const std::string journal = setup.repo.path(".ai/tarnwick/parse_cache.journal");
        const std::string outside = setup.repo.path("outside.txt");
        setup.repo.write("outside.txt", outside_text);
        ASSERT_TRUE(save_parse_cache(setup.changed, setup.repo.root, setup.stored).ok()) << c.name;
        c.plant(setup.repo, journal, outside);
        const std::uint64_t planted = inode_of(journal);

        std::optional<StoredCacheFile> stored;
        ParseCache cache = load_parse_cache(setup.repo.root, &stored);
        const bool read = c.refused.empty();
        EXPECT_EQ(cache_contents(cache), read ? setup.after : setup.before) << c.name;
        if (read) {
            EXPECT_EQ(cache.journal_refused, "") << c.name;
        } else {
            EXPECT_TRUE(cache.journal_refused.starts_with(journal + c.refused)) << c.name << ": " << cache.journal_refused;
        }

        cache_insert_encoded(cache, "later.py", 400, "python", small_parse(400));
        cache.reparsed = 1;
        ASSERT_TRUE(save_parse_cache(cache, setup.repo.root, stored).ok()) << c.name;
        EXPECT_EQ(file_text(outside), outside_text) << c.name;
        // Appended in place when it was read; otherwise a new file.
        EXPECT_EQ(inode_of(journal) == planted, read) << c.name;
        const ParseCache again = load_parse_cache(setup.repo.root);
        EXPECT_EQ(again.journal_refused, "") << c.name;
        EXPECT_EQ(cache_contents(again), cache_contents(cache)) << c.name;
    }
}

// A directory under the journal's name is not read, and no save can put a
// journal in its place: the cache is then saved whole, without one, and
// loads again with every entry; clearing the cache leaves the directory.
TEST(ParseCache, JournalNameTakenByADirectoryKeepsTheCacheWhole) {
    JournaledChange setup;
    const std::string file = setup.repo.path(".ai/tarnwick/parse_cache.bin");
    const std::string journal = setup.repo.path(".ai/tarnwick/parse_cache.journal");
    setup.repo.mkdir(".ai/tarnwick/parse_cache.journal");
    const std::string refused = journal + ": is a directory; the cache is saved whole, without a journal";
    std::optional<StoredCacheFile> stored;
    ParseCache cache = load_parse_cache(setup.repo.root, &stored);
    EXPECT_EQ(cache.journal_refused, refused);
    EXPECT_EQ(cache_contents(cache), setup.before);
    // A few changes, which would otherwise go to the journal, then many.
    for (NodeId changed : {1, 30}) {
        for (NodeId i = 0; i < changed; ++i) {
            cache_insert_encoded(cache, "m" + std::to_string(i) + ".py", 700 + changed + i, "python",
                                 small_parse(700 + changed + i));
        }
        cache.reparsed = changed;
        const auto saved = save_parse_cache(cache, setup.repo.root, stored);
        ASSERT_TRUE(saved.ok()) << changed << ": " << saved.error();
        EXPECT_TRUE(std::filesystem::is_directory(journal)) << changed;
        cache = load_parse_cache(setup.repo.root, &stored);
        EXPECT_EQ(cache.journal_refused, refused) << changed;
        ASSERT_TRUE(cache_lookup(cache, "m0.py", 700 + changed, "python").has_value()) << changed;
        EXPECT_EQ(cache.entries.size(), 40u) << changed;
    }
    ASSERT_TRUE(clear_parse_cache(setup.repo.root).ok());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::is_directory(journal));
}

// The journal's bound follows what the cache file holds, not the size it
// claims: a cache file with a 1 TiB hole after its entries (a sparse file,
// which stores none of it) loads as the file without it and bounds its
// journal as that file does; a hole alone holds nothing.
TEST(ParseCache, JournalBoundDoesNotGrowWithTheCacheFilesHoles) {
    JournaledChange setup;
    const std::string file = setup.repo.path(".ai/tarnwick/parse_cache.bin");
    const std::string journal_path = setup.repo.path(".ai/tarnwick/parse_cache.journal");
    const std::string whole = file_text(file);
    ASSERT_TRUE(save_parse_cache(setup.changed, setup.repo.root, setup.stored).ok());
    const std::string journal = file_text(journal_path);
    // Whole records, then bytes that are none, up to the size given.
    const auto padded = [&](std::size_t size) { return journal + std::string(size - journal.size(), '\0'); };
    const std::size_t near = 64 << 10;   // within what the head record may take
    const std::size_t far = 1 << 20;     // far past an eighth of the file
    const off_t tebibyte = off_t{1} << 40;
    const struct {
        const char* name;
        const char* file;   // "dense", "sparse" (the file, then a hole), "hole" (a hole alone)
        std::size_t journal_size;
        bool journal_read;
    } cases[] = {
        {"dense file, journal within its bound", "dense", near, true},
        {"dense file, journal past its bound", "dense", far, false},
        {"sparse file, journal within its bound", "sparse", near, true},
        {"sparse file, journal past the dense file's bound", "sparse", far, false},
        {"hole alone, journal within the head's room", "hole", near, true},
        {"hole alone, journal past it", "hole", far, false},
    };
    std::string dense_refusal;
    for (const auto& c : cases) {
        const std::string shape = c.file;
        setup.repo.write(".ai/tarnwick/parse_cache.bin", shape == "hole" ? "" : whole);
        if (shape != "dense") {
            ASSERT_EQ(::truncate(file.c_str(), tebibyte), 0) << c.name;
        }
        setup.repo.write(".ai/tarnwick/parse_cache.journal", padded(c.journal_size));
        std::optional<StoredCacheFile> stored;
        const ParseCache loaded = load_parse_cache(setup.repo.root, &stored);
        const bool with_file = shape != "hole";
        EXPECT_EQ(cache_contents(loaded), setup.expected(with_file, c.journal_read ? 3 : 0)) << c.name;
        if (c.journal_read) {
            EXPECT_EQ(loaded.journal_refused, "") << c.name;
        } else {
            EXPECT_TRUE(loaded.journal_refused.starts_with(journal_path + ": larger than ")) << c.name;
            if (shape == "dense") dense_refusal = loaded.journal_refused;
            if (shape == "sparse") {
                EXPECT_EQ(loaded.journal_refused, dense_refusal) << c.name;
            }
        }
        // Only the blocks the file stores were read (the last one whole,
        // its end zeros), and the journal's share follows what they hold.
        if (with_file) {
            ASSERT_TRUE(stored.has_value()) << c.name;
            EXPECT_GE(stored->size, whole.size()) << c.name;
            EXPECT_LT(stored->size, whole.size() + (64 << 10)) << c.name;
            EXPECT_EQ(stored->held, whole.size()) << c.name;
        }
    }
    EXPECT_FALSE(dense_refusal.empty());
}

// Changes build up in the journal until it passes its share of the cache
// file; the next save then writes the cache whole and drops the journal.
TEST(ParseCache, GrownJournalIsFoldedIntoTheCacheFile) {
    JournaledChange setup;
    const std::string file = setup.repo.path(".ai/tarnwick/parse_cache.bin");
    const std::string journal_path = setup.repo.path(".ai/tarnwick/parse_cache.journal");
    const std::string whole = file_text(file);
    bool journaled = false;
    for (NodeId round = 0; round < 20 && file_text(file) == whole; ++round) {
        std::optional<StoredCacheFile> stored;
        ParseCache cache = load_parse_cache(setup.repo.root, &stored);
        cache_insert_encoded(cache, "m0.py", 500 + round, "python", small_parse(500 + round));
        cache.reparsed = 1;
        ASSERT_TRUE(save_parse_cache(cache, setup.repo.root, stored).ok());
        journaled = journaled || std::filesystem::exists(journal_path);
        EXPECT_EQ(cache_contents(load_parse_cache(setup.repo.root)), cache_contents(cache)) << round;
    }
    EXPECT_TRUE(journaled);
    EXPECT_NE(file_text(file), whole);
    EXPECT_FALSE(std::filesystem::exists(journal_path));
}

}  // namespace
}  // namespace tarnwick
