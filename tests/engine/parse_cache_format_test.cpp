#include "engine/parse_cache_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "engine/parse_cache.h"
#include "model/records.h"
#include "support/resource_limit.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string u64le(std::uint64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string u32le(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string str(std::string_view s) { return u64le(s.size()) + std::string(s); }

// Bytes followed by their checksum, as the file's head and each entry's body
// are written.
std::uint64_t u64_at(std::string_view bytes, std::size_t pos) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    return value;
}

std::string checked(const std::string& bytes) { return bytes + u64le(content_hash(bytes)); }

// A cache file's head: the context and entry count, checksummed.
std::string file_head(std::string_view repo, std::string_view go_prefix, std::uint64_t count) {
    return checked(str("0.4.27") + str(repo) + str(go_prefix) + u64le(count));
}

// An entry as the file lists it: the body's length, the body, its checksum.
std::string file_entry(const std::string& body) { return u64le(body.size()) + checked(body); }

std::string encoded(const ParseCache& cache) {
    auto bytes = encode_parse_cache(cache);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : std::string();
}

ParseCache one_entry_cache(FileParse parse) {
    ParseCache cache = new_parse_cache();
    cache.repo_canonical = "file://r";
    cache.entries["a.py"] = CacheEntry{0x1122334455667788ull, "python", std::move(parse)};
    return cache;
}

TEST(ParseCacheFormat, WorkedByteExamples) {
    EXPECT_EQ(hex(encoded(new_parse_cache())),
              "0600000000000000" + hex("0.4.27") + std::string(48, '0') + hex(u64le(0x9d0b7333a9301a81ull)));
    // Twelve empty lists: nodes, edges, imports, calls, references, type
    // extensions, the five navigation maps, the properties.
    EXPECT_EQ(encode_file_parse(FileParse{}), std::string(96, '\0'));

    const std::string one = encoded(one_entry_cache(FileParse{}));
    ASSERT_EQ(one.size(), 200u);
    EXPECT_EQ(one, file_head("file://r", "", 1) +
                       file_entry(str("a.py") + u64le(0x1122334455667788ull) + str("python") + std::string(96, '\0')));

    // The type extensions follow the references, ids as written.
    FileParse with_extensions;
    with_extensions.type_extensions = {9, 3};
    EXPECT_EQ(encode_file_parse(with_extensions),
              std::string(40, '\0') + u64le(2) + u64le(9) + u64le(3) + std::string(48, '\0'));

    FileParse with_edge;
    with_edge.edges.push_back(Edge{1, 2, 4, Confidence::Weak});
    EXPECT_EQ(hex(encode_file_parse(with_edge).substr(16, 24)),
              "0100000000000000" "0200000000000000" "04000000" "02000000");

    FileParse with_cell;
    with_cell.nodes.push_back(Node{5, 6, Confidence::Strong, {text_cell(1, "x")}});
    // Node: id, repo, confidence, cell count, then the 17-byte cell.
    EXPECT_EQ(hex(encode_file_parse(with_cell).substr(8 + 28, 17)),
              "01000000" "00000000" "0100000000000000" "78");
}

TEST(ParseCacheFormat, ImportAliasIsOptional) {
    FileParse parse;
    parse.imports.push_back(ImportStmt{"m", ModuleImport{"os", std::nullopt}});
    std::string bytes = encode_file_parse(parse);
    // nodes, edges counts (16) + import count (8) + from_module + tag + path + 00
    EXPECT_EQ(bytes.substr(24, 9 + 4 + 10 + 1), str("m") + u32le(0) + str("os") + std::string(1, '\0'));
    parse.imports[0].target = ModuleImport{"os", "o"};
    bytes = encode_file_parse(parse);
    EXPECT_EQ(bytes.substr(24 + 9 + 4 + 10, 10), std::string(1, '\1') + str("o"));
    // A whole path: tag 2, the path, the optional alias.
    parse.imports[0].target = PathImport{"a::*", std::nullopt};
    bytes = encode_file_parse(parse);
    EXPECT_EQ(bytes.substr(24, 9 + 4 + 12 + 1), str("m") + u32le(2) + str("a::*") + std::string(1, '\0'));
}

FileParse rich_parse() {
    FileParse parse;
    parse.nodes.push_back(Node{1, 9, Confidence::Medium,
                               {text_cell(1, "x"), json_cell(3, "{\"a\":1}"),
                                Cell{14, BytesPayload{{0, 255, 7}}}}});
    parse.edges.push_back(Edge{1, 2, 4, Confidence::Weak});
    parse.imports.push_back(ImportStmt{"m", ModuleImport{"os", "o"}});
    parse.imports.push_back(ImportStmt{"m", SymbolImport{"pkg", "name", std::nullopt, 2}});
    parse.imports.push_back(ImportStmt{"m", PathImport{"crate::a::B", "C"}});
    parse.calls.push_back({1, BareCall{"f"}});
    parse.calls.push_back({1, SelfMethodCall{"g"}});
    parse.calls.push_back({1, SuperMethodCall{"h"}});
    parse.calls.push_back({1, AttributeCall{"os", "path"}});
    parse.calls.push_back({1, ComplexReceiverCall{"a()", "b"}});
    parse.unresolved.push_back(UnresolvedRef{1, 2, AttributeCall{"x", "y"}, 5});
    add_node(parse.nav, 1, "mod", "pkg::mod", 1, std::nullopt);
    add_node(parse.nav, 2, "f", "pkg::mod::f", 3, NodeId{1});
    add_node(parse.nav, 3, "g", "pkg::mod::g", 3, NodeId{1});
    parse.type_extensions = {3};
    parse.properties = {2, 3};
    return parse;
}

TEST(ParseCacheFormat, RoundTripAndTrailingBytes) {
    ParseCache cache = one_entry_cache(rich_parse());
    cache.go_prefix = "example.com/m";
    cache.entries["b.go"] = CacheEntry{7, "go", FileParse{}};
    const std::string bytes = encoded(cache);
    for (const std::string& input : {bytes, bytes + "junk"}) {
        auto decoded = decode_parse_cache(input);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->version, "0.4.27");
        EXPECT_EQ(decoded->go_prefix, "example.com/m");
        EXPECT_EQ(decoded->entries, cache.entries);
        EXPECT_EQ(decoded->reused + decoded->reparsed + decoded->evicted, 0u);
    }
    // Cut inside the head, the file is refused; cut later, it gives the
    // entries wholly before the cut, as they were.
    const std::size_t head = file_head("file://r", "example.com/m", 2).size();
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto decoded = decode_parse_cache(bytes.substr(0, cut));
        ASSERT_EQ(decoded.ok(), cut >= head) << cut;
        if (!decoded.ok()) continue;
        EXPECT_LT(decoded->entries.size(), 2u) << cut;
        for (const auto& [path, entry] : decoded->entries) EXPECT_EQ(entry, cache.entries.at(path)) << cut;
    }
}

TEST(ParseCacheFormat, PackedCallsEncodeAsTheCallsTheyHold) {
    // The build packs a parse's calls for linking: encoded then, the parse
    // gives the bytes of its calls as Calls, in order after those it still
    // holds as Calls, and decodes to them.
    const FileParse plain = rich_parse();
    for (std::size_t kept = 0; kept <= plain.calls.size(); ++kept) {
        FileParse packed = plain;
        packed.calls.assign(plain.calls.begin(), plain.calls.begin() + static_cast<std::ptrdiff_t>(kept));
        packed.packed_calls = compact_calls(
            std::vector<Call>(plain.calls.begin() + static_cast<std::ptrdiff_t>(kept), plain.calls.end()));
        EXPECT_EQ(encode_file_parse(packed), encode_file_parse(plain)) << kept;
    }
}

TEST(ParseCacheFormat, BadVariantsAndTagsFail) {
    const struct {
        std::string parse_bytes;
        const char* expected;  // nullptr: decodes
    } cases[] = {
        // a node with confidence index 3
        {u64le(1) + u64le(1) + u64le(1) + u32le(3), "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        // a cell payload index 3
        {u64le(1) + u64le(1) + u64le(1) + u32le(0) + u64le(1) + u32le(1) + u32le(3),
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        // an import target index 3
        {u64le(0) + u64le(0) + u64le(1) + str("m") + u32le(3),
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        // a call qualifier index 5
        {u64le(0) + u64le(0) + u64le(0) + u64le(1) + u64le(1) + u32le(5),
         "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        // an option tag 2
        {u64le(0) + u64le(0) + u64le(1) + str("m") + u32le(0) + str("p") + std::string(1, '\2'), ""},
        // a string that is not UTF-8
        {u64le(0) + u64le(0) + u64le(1) + str("\xff") , ""},
        // a cell kind of 99 and an edge category of 0 are taken as they are
        {u64le(1) + u64le(1) + u64le(1) + u32le(0) + u64le(1) + u32le(99) + u32le(0) + str("x") +
             u64le(1) + u64le(1) + u64le(2) + u32le(0) + u32le(0) + std::string(80, '\0'),
         nullptr},
    };
    const std::string entry_head = str("a") + u64le(0) + str("go");
    for (const auto& c : cases) {
        // In a file, an entry whose parse fails is left out however its
        // checksum stands.
        auto file = decode_parse_cache(file_head("", "", 1) + file_entry(entry_head + c.parse_bytes));
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file->entries.size(), c.expected == nullptr ? 1u : 0u);
        auto decoded = decode_file_parse(c.parse_bytes);
        if (c.expected == nullptr) {
            EXPECT_TRUE(decoded.ok()) << decoded.error();
            continue;
        }
        ASSERT_FALSE(decoded.ok());
        if (*c.expected != '\0') {
            EXPECT_EQ(decoded.error(), c.expected);
        }
    }
}

TEST(ParseCacheFormat, HugeCountsFailOnMissingData) {
    const std::string head = str("0.4.27") + str("") + str("");
    EXPECT_FALSE(decode_parse_cache(head + u64le(1ull << 40) + "abc").ok());
    EXPECT_FALSE(decode_parse_cache(head.substr(0, 8) + "xy").ok());
    EXPECT_FALSE(decode_parse_cache(u64le(~0ull) + "abc").ok());
    EXPECT_FALSE(decode_file_parse(u64le(1ull << 40) + "abc").ok());
    EXPECT_FALSE(decode_file_parse(u64le(~0ull)).ok());
    // A huge entry count or entry length finds only the entries there are.
    for (const std::string& entries : {std::string("abc"), u64le(1ull << 40) + "abc", u64le(~0ull) + u64le(0)}) {
        auto decoded = decode_parse_cache(file_head("", "", 1ull << 40) + entries);
        ASSERT_TRUE(decoded.ok());
        EXPECT_TRUE(decoded->entries.empty());
    }
}

// A decoded cache that keeps the bytes it was decoded from, as a loaded one does.
std::optional<ParseCache> decoded_keeping_bytes(std::string_view bytes) {
    auto decoded = decode_parse_cache(bytes);
    if (!decoded.ok()) return std::nullopt;
    FileBytes kept;
    kept.data = std::make_unique<char[]>(bytes.size());
    std::memcpy(kept.data.get(), bytes.data(), bytes.size());
    kept.size = bytes.size();
    decoded->file_bytes = std::make_shared<const FileBytes>(std::move(kept));
    return std::move(decoded).value();
}

// What a save streams into its file.
std::string streamed(const ParseCache& cache) {
    testing_support::TempRepo dir;
    auto file = begin_atomic_write(dir.path("cache.bin"));
    EXPECT_TRUE(file.ok());
    if (!file.ok() || !write_parse_cache(cache, *file).ok() || !commit_atomic_write(*file).ok()) return {};
    auto written = read_regular_file_bytes(dir.path("cache.bin"));
    EXPECT_TRUE(written.ok());
    return written.ok() ? std::string(bytes_view(*written)) : std::string();
}

// What encoding the decoded parses writes: the cache without its bytes.
std::string encoded_from_parses(ParseCache cache) {
    cache.file_bytes.reset();
    return encoded(cache);
}

// Many nodes, so that the navigation maps and the property set come back
// from decoding in another order than they were written in.
FileParse crowded_parse() {
    FileParse parse = rich_parse();
    for (NodeId id = 10; id < 60; ++id) {
        add_node(parse.nav, id * 7919, "n" + std::to_string(id), "pkg::n" + std::to_string(id), 3,
                 NodeId{id % 3 + 1});
        parse.properties.insert(id * 7919);
    }
    return parse;
}

// Saving copies the stored bytes of unchanged entries; the file must come out
// as encoding their decoded parses would write it, hashed orders included.
// A forged entry count over a run of zeros finds an entry of length 0 in
// every 16 bytes, none of which can hold an entry: they are stepped over
// unkept, so the file decodes within little more than its own bytes. Real
// entries followed by the same zeros all decode. What the file holds counts
// only its head and its whole entries.
TEST(ParseCacheFormat, ForgedCountOverZerosCostsAboutItsBytes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator reserves address space of its own: no limit on it holds";
#endif
    const std::string zeros(std::size_t{16} << 20, '\0');
    ParseCache cache = one_entry_cache(rich_parse());
    cache.entries["b.go"] = CacheEntry{7, "go", FileParse{}};
    cache.entries[""] = CacheEntry{8, "", FileParse{}};  // the smallest an entry can be
    const std::string entries = encoded(cache);
    const std::string forged_head = file_head("file://r", "", std::uint64_t{1} << 40);
    const struct {
        const char* name;
        std::string bytes;
        std::size_t entries;
        std::size_t held;
    } cases[] = {
        {"forged count over zeros", forged_head + zeros, 0, forged_head.size()},
        {"entries, then zeros", entries + zeros, 3, entries.size()},
    };
    for (const auto& c : cases) {
        const auto decode = [&] {
            try {
                auto decoded = decode_parse_cache(c.bytes);
                const bool right = decoded.ok() && decoded->entries.size() == c.entries &&
                                   cache_file_bytes_held(*decoded) == c.held;
                return right ? 0 : 1;
            } catch (const std::bad_alloc&) {
                return 2;
            }
        };
        EXPECT_EQ(testing_support::status_under_limit(RLIMIT_AS, rlim_t{256} << 20, decode), 0) << c.name;
    }
}

TEST(ParseCacheFormat, StoredParsesEncodeAsTheirDecodedParses) {
    ParseCache cache = one_entry_cache(crowded_parse());
    cache.entries["b.go"] = CacheEntry{7, "go", rich_parse()};
    cache.entries["c.rs"] = CacheEntry{8, "rust", FileParse{}};
    const std::string written = encoded(cache);
    auto loaded = decoded_keeping_bytes(written);
    ASSERT_TRUE(loaded.has_value());
    const std::string again = encoded_from_parses(*loaded);
    EXPECT_NE(again, written);  // one decode and encode already reorders
    EXPECT_EQ(encoded(*loaded), again);
    EXPECT_EQ(streamed(*loaded), again);

    // A second round reorders again; copying still follows it.
    auto reloaded = decoded_keeping_bytes(again);
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(encoded(*reloaded), encoded_from_parses(*reloaded));

    // Replaced and added entries are encoded; the others copied, in the
    // order of the entries.
    loaded->entries["b.go"] = CacheEntry{9, "go", crowded_parse()};
    loaded->entries["d.py"] = CacheEntry{10, "python", rich_parse()};
    loaded->entries.erase("c.rs");
    EXPECT_EQ(encoded(*loaded), encoded_from_parses(*loaded));
    EXPECT_EQ(streamed(*loaded), encoded(*loaded));
}

// A long run of an unchanged entry's stored bytes, next to a replaced entry,
// is written from where it lies and still gives the encoding's bytes.
TEST(ParseCacheFormat, LongStoredRunsAreReferredTo) {
    FileParse parse = crowded_parse();
    parse.nodes.push_back(Node{99, 9, Confidence::Strong, {text_cell(1, std::string(20000, 'x'))}});
    ParseCache cache = one_entry_cache(parse);
    cache.entries["b.go"] = CacheEntry{7, "go", rich_parse()};
    auto loaded = decoded_keeping_bytes(encoded(cache));
    ASSERT_TRUE(loaded.has_value());
    loaded->entries["b.go"] = CacheEntry{8, "go", rich_parse()};
    EXPECT_EQ(streamed(*loaded), encoded_from_parses(*loaded));
}

// A save streams the cache into its file: stored runs and entries put in
// encoded (short, long, longer than the write buffer) must come out as the
// one-buffer encoding writes them, in the order of the entries.
TEST(ParseCacheFormat, StreamedSaveWritesTheEncodedBytes) {
    FileParse long_parse = crowded_parse();
    long_parse.nodes.push_back(Node{99, 9, Confidence::Strong, {text_cell(1, std::string(20000, 'x'))}});
    ParseCache cache = one_entry_cache(long_parse);
    cache.entries["b.go"] = CacheEntry{7, "go", rich_parse()};
    auto loaded = decoded_keeping_bytes(encoded(cache));
    ASSERT_TRUE(loaded.has_value());
    FileParse huge = rich_parse();
    huge.nodes.push_back(Node{98, 9, Confidence::Strong, {text_cell(1, std::string(3 << 20, 'y'))}});
    cache_insert_encoded(*loaded, "c.py", 8, "python", huge);
    cache_insert_encoded(*loaded, "d.py", 9, "python", rich_parse());
    cache_insert_encoded(*loaded, "e.py", 10, "python", long_parse);
    loaded->entries["f.rs"] = CacheEntry{11, "rust", crowded_parse()};

    testing_support::TempRepo dir;
    auto file = begin_atomic_write(dir.path("cache.bin"));
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(write_parse_cache(*loaded, *file).ok());
    ASSERT_TRUE(commit_atomic_write(*file).ok());
    auto written = read_regular_file_bytes(dir.path("cache.bin"));
    ASSERT_TRUE(written.ok());
    EXPECT_TRUE(bytes_view(*written) == encoded(*loaded));

    // A cache that lost a parse writes nothing.
    loaded->entries["f.rs"].parse_taken = true;
    auto refused = begin_atomic_write(dir.path("other.bin"));
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(write_parse_cache(*loaded, *refused).ok());
}

// The names in the cache directory, sorted.
std::vector<std::string> cache_directory_names(const testing_support::TempRepo& repo) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(repo.path(".ai/tarnwick"))) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Encodings a build puts in go to a scratch file beside the cache instead of
// memory: the cache must encode, stream and save the bytes it would with the
// encodings in memory (an entry longer than the piece a copy reads at once
// included), a lookup must decode an entry from there, and the scratch file
// must be gone with the last cache sharing it. A cache whose scratch file was
// lost no longer holds those parses and is not written.
TEST(ParseCacheFormat, ScratchFileEncodingsSaveAsInMemory) {
    testing_support::TempRepo repo;
    FileParse huge = rich_parse();
    huge.nodes.push_back(Node{98, 9, Confidence::Strong, {text_cell(1, std::string(3 << 20, 'y'))}});
    const std::pair<std::string, FileParse> parses[] = {
        {"c.py", huge}, {"d.py", rich_parse()}, {"e.py", crowded_parse()}, {"f.py", FileParse{}}};
    ParseCache in_memory = new_parse_cache();
    ParseCache scratched = new_parse_cache();
    use_cache_scratch(scratched, repo.root);
    std::uint64_t hash = 0;
    for (const auto& [path, parse] : parses) {
        ++hash;
        cache_insert_encoded(in_memory, path, hash, "python", parse);
        cache_insert_encoded(scratched, path, hash, "python", parse);
    }
    EXPECT_TRUE(scratched.entries["c.py"].encoded.empty());
    EXPECT_TRUE(scratched.entries["c.py"].scratch.has_value());
    EXPECT_TRUE(cache_holds_every_parse(scratched));
    EXPECT_TRUE(encoded(scratched) == encoded(in_memory));
    EXPECT_TRUE(streamed(scratched) == encoded(in_memory));
    EXPECT_EQ(cache_lookup(scratched, "c.py", 1, "python"), huge);
    EXPECT_EQ(cache_lookup(scratched, "e.py", 3, "python"), crowded_parse());

    ASSERT_TRUE(save_parse_cache(scratched, repo.root).ok());
    auto saved = read_regular_file_bytes(repo.path(".ai/tarnwick/parse_cache.bin"));
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(bytes_view(*saved) == encoded(in_memory));
    EXPECT_EQ(cache_directory_names(repo).size(), 2u);
    ParseCache copy = scratched;
    scratched = new_parse_cache();
    EXPECT_EQ(cache_lookup(copy, "d.py", 2, "python"), rich_parse());
    copy = new_parse_cache();
    EXPECT_EQ(cache_directory_names(repo), std::vector<std::string>{"parse_cache.bin"});

    ParseCache lost = new_parse_cache();
    use_cache_scratch(lost, repo.root);
    cache_insert_encoded(lost, "d.py", 2, "python", rich_parse());
    lost.scratch->file = AtomicFileWrite{};
    EXPECT_FALSE(cache_holds_every_parse(lost));
    EXPECT_EQ(cache_lookup(lost, "d.py", 2, "python"), std::nullopt);
    EXPECT_FALSE(encode_parse_cache(lost).ok());
    // After the loss, encodings are kept in memory again.
    cache_insert_encoded(lost, "e.py", 3, "python", crowded_parse());
    EXPECT_FALSE(lost.entries["e.py"].encoded.empty());
}

// The decoder reserves room for no more than a budget of entries, and with
// more entries than that their order after decoding, and so in the file a
// save writes, follows the budget: it must stay what the files written so far
// were written with. The digest is of what the released cache writes.
TEST(ParseCacheFormat, ManyEntriesKeepTheirSavedOrder) {
    ParseCache cache = new_parse_cache();
    for (std::uint64_t i = 0; i < 2500; ++i) {
        cache.entries["f" + std::to_string(i) + ".py"] = CacheEntry{i, "python", FileParse{}};
    }
    auto decoded = decode_parse_cache(encoded(cache));
    ASSERT_TRUE(decoded.ok());
    // The engine's version opens the file, and the head's checksum follows
    // it; both are blanked so that the digest pins the entries' order alone,
    // whatever the version is called.
    std::string bytes = encoded(*decoded);
    ASSERT_EQ(bytes.substr(8, engine_version.size()), engine_version);
    bytes.replace(8, engine_version.size(), std::string(engine_version.size(), '#'));
    const std::size_t head = 8 + engine_version.size() + 8 + 8 + 8;
    bytes.replace(head, 8, std::string(8, '#'));
    EXPECT_EQ(content_hash(bytes), 0x7537cc0781e0f186ull);
}

// A cache of some tens of megabytes is decoded on several threads, each taking a
// run of entries: it must come back as one decoding after the other gives
// it, entries in their order, each with the place of its stored bytes, and a
// fault in any run must cost only the entries it lies in.
TEST(ParseCacheFormat, LargeCacheDecodesAsOneEntryAfterTheOther) {
    ParseCache cache = new_parse_cache();
    for (std::uint64_t i = 0; i < 300; ++i) {
        FileParse parse = i % 3 == 0 ? crowded_parse() : rich_parse();
        parse.nodes.push_back(Node{i + 100, 9, Confidence::Strong, {text_cell(1, std::string(90000, 'a' + i % 26))}});
        cache.entries["f" + std::to_string(i) + ".py"] = CacheEntry{i, "python", std::move(parse)};
    }
    const std::string bytes = encoded(cache);
    ASSERT_GT(bytes.size(), std::size_t{24} << 20);
    auto loaded = decoded_keeping_bytes(bytes);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->entries, cache.entries);
    // The entries iterate as the file lists them, and every stored place
    // gives the bytes encoding its parse writes.
    EXPECT_TRUE(encoded(*loaded) == encoded_from_parses(*loaded));
    for (const std::size_t cut : {bytes.size() / 2, bytes.size() - 10, bytes.size() * 9 / 10}) {
        auto decoded = decode_parse_cache(bytes.substr(0, cut));
        ASSERT_TRUE(decoded.ok()) << cut;
        EXPECT_LT(decoded->entries.size(), cache.entries.size()) << cut;
        EXPECT_GT(decoded->entries.size(), cache.entries.size() / 3) << cut;
        for (const auto& [path, entry] : decoded->entries) EXPECT_TRUE(entry == cache.entries.at(path)) << cut;
    }
    // A confidence index out of range late in the file, in a run another
    // thread decodes, costs only its entry, with its checksum made right
    // (a parse that does not decode) or left (a damaged entry).
    std::string damaged = bytes;
    const std::size_t body = damaged.find(str("f299.py"));
    ASSERT_NE(body, std::string::npos);
    const std::size_t last = damaged.find(std::string(90000, 'a' + 299 % 26), body);
    ASSERT_NE(last, std::string::npos);
    const std::size_t confidence = last - 8 - 4 - 4 - 8 - 4;  // text length, payload index, kind, cell count
    ASSERT_EQ(damaged[confidence], '\0');
    damaged[confidence] = 7;
    const std::size_t length = u64_at(damaged, body - 8);
    std::string rechecked = damaged;
    rechecked.replace(body + length, 8, u64le(content_hash(std::string_view(damaged).substr(body, length))));
    auto expected = cache.entries;
    expected.erase("f299.py");
    for (const std::string& input : {damaged, rechecked}) {
        auto decoded = decode_parse_cache(input);
        ASSERT_TRUE(decoded.ok());
        EXPECT_TRUE(decoded->entries == expected);
    }
}

TEST(ParseCacheFormat, RandomBytesNeverCrash) {
    const std::string valid = encoded(one_entry_cache(crowded_parse()));
    std::mt19937_64 random(42);
    int decodable = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
        // Whatever decodes is saved as its decoded parses, even with keys
        // repeated by the damage.
        if (auto loaded = decoded_keeping_bytes(bytes)) {
            ++decodable;
            EXPECT_EQ(encoded(*loaded), encoded_from_parses(*loaded)) << round;
            EXPECT_EQ(streamed(*loaded), encoded(*loaded)) << round;
        }
        std::string noise(random() % 64, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        (void)decode_parse_cache(noise);
    }
    EXPECT_GT(decodable, 100);
}

TEST(ParseCacheFormat, RepeatedKeysKeepTheirFirstPlace) {
    FileParse parse;
    add_node(parse.nav, 1, "a", "a", 3, std::nullopt);
    add_node(parse.nav, 2, "b", "b", 3, std::nullopt);
    parse.properties = {1, 2};
    std::string bytes = encoded(one_entry_cache(parse));
    // The names map follows the six empty lists of the entry's parse; its
    // second element's key is made the first's.
    const std::size_t names = bytes.size() - 8 - encode_file_parse(parse).size() + 48;
    ASSERT_EQ(bytes.substr(names, 8), u64le(2));
    bytes.replace(names + 8 + 17, 8, bytes.substr(names + 8, 8));
    // The checksum is made right again: the entry is what a save would
    // never write, yet whole.
    const std::size_t body = file_head("file://r", "", 1).size() + 8;
    bytes.replace(bytes.size() - 8, 8, u64le(content_hash(bytes.substr(body, bytes.size() - 8 - body))));
    auto loaded = decoded_keeping_bytes(bytes);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->entries.at("a.py").parse.nav.names.size(), 1u);
    EXPECT_EQ(encoded(*loaded), encoded_from_parses(*loaded));
    EXPECT_LT(encoded(*loaded).size(), bytes.size());
}

}  // namespace
}  // namespace tarnwick
