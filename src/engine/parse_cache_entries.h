// What the parse cache holds: its entries, where each entry's parse lies
// (the cache file it was read from, the scratch file, or its own encoding),
// and the reads that reach a parse wherever it lies. The cache's format and
// its loading and saving both stand on these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "io/file_layer.h"
#include "model/parse_records.h"

namespace tarnwick {

// Where an entry's parse lies in the cache file or the journal it was read
// from: its sections in order, the node, edge, import, call and unresolved
// lists up to `hashed`, then the navigation maps and the property set up to
// `end`.
struct StoredParseBytes {
    std::size_t begin = 0;
    std::size_t hashed = 0;
    std::size_t end = 0;
    bool in_journal = false;
    // A collection repeats a key (written by no save): the parse saves
    // shorter than it lies.
    bool keys_repeat = false;
    bool operator==(const StoredParseBytes&) const = default;
};

// Where an entry's encoded parse lies in the cache's scratch file.
struct ScratchRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool operator==(const ScratchRange&) const = default;
};

// The encodings of the parses a build makes, appended to a temporary beside
// the cache file as each file is parsed, so that they are never all in memory
// at once. The save copies them from there into the new cache file, in the
// entries' order, which is known only once the build ends. Opened at the
// first encoding put in; the temporary is removed when the last cache sharing
// it is gone.
struct CacheScratch {
    OpenDirectory repo;  // the repository the build reads
    bool open_tried = false;
    AtomicFileWrite file;       // never committed
    std::uint64_t size = 0;     // bytes appended so far
    // Why a write to the file failed (a full disk, say); the failed write
    // removed it, and the encodings in it with it. Empty while none failed.
    std::string lost;
};

struct CacheEntry {
    std::uint64_t content_hash = 0;
    std::string language;
    FileParse parse{};
    // Set for an entry read from the cache file and not replaced since: its
    // parse is then saved from those bytes rather than encoded again.
    std::optional<StoredParseBytes> stored{};
    // The parse's encoding, for an entry a build put in encoded instead of
    // keeping a copy of its parse (`parse` is then empty and taken).
    std::string encoded{};
    // Where the parse's encoding lies in the cache's scratch file, for an
    // entry a build put in encoded while the cache had one (`encoded` is then
    // empty).
    std::optional<ScratchRange> scratch{};
    // `parse` was moved out; the stored bytes or `encoded` still hold it.
    bool parse_taken = false;
    // Where an entry is stored is no part of what it holds.
    bool operator==(const CacheEntry& other) const {
        return content_hash == other.content_hash && language == other.language && parse == other.parse &&
               encoded == other.encoded && parse_taken == other.parse_taken;
    }
};

struct ParseCache {
    std::string version;
    std::string repo_canonical;
    std::string go_prefix;
    std::unordered_map<std::string, CacheEntry> entries;
    // The bytes of the file the entries were read from, kept while the cache
    // lives so that unchanged entries are saved by copying them. Never
    // changed once read; copies of the cache share them.
    std::shared_ptr<const FileBytes> file_bytes;
    // The same for the journal of changes written since (its whole records).
    std::shared_ptr<const FileBytes> journal_bytes;
    // The paths this build removed, which the journal records as removed.
    std::vector<std::string> evicted_paths;
    // Null unless use_cache_scratch was called; copies of the cache share it.
    std::shared_ptr<CacheScratch> scratch;
    // Why the journal found beside the cache file was not read (not this
    // cache's own file, or larger than a save leaves it); empty when it was
    // read or there was none. The build warns about it.
    std::string journal_refused;
    // This build's numbers; never stored.
    std::uint64_t reused = 0;
    std::uint64_t reparsed = 0;
    std::uint64_t evicted = 0;
};

inline constexpr std::string_view parse_cache_file_name = "parse_cache.bin";
inline constexpr std::string_view parse_cache_journal_name = "parse_cache.journal";
// The stored bytes of an entry's parse, when the entry has them and the
// cache still holds the file they lie in.
std::optional<std::string_view> stored_parse_bytes(const ParseCache& cache, const CacheEntry& entry);

// Every entry still has its parse, as such, encoded, or in the file bytes.
bool cache_holds_every_parse(const ParseCache& cache);

// Hands `fn` the bytes of `range` of the cache's scratch file, in order, in
// pieces of at most 1 MiB.
Result<Unit> read_scratch_range(const ParseCache& cache, ScratchRange range,
                                const std::function<void(std::string_view)>& fn);

}  // namespace tarnwick
