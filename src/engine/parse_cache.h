// The incremental parse cache of one repository: the per-file result of every
// code file of the previous build, keyed by relative path and valid only for
// the repository text and go.mod module path that built it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/file_layer.h"
#include "model/parse_records.h"
#include "base/result.h"

namespace tarnwick {

// Where an entry's parse lies in the cache file it was read from: its
// sections in order, the node, edge, import, call and unresolved lists up to
// `hashed`, then the navigation maps and the property set up to `end`.
struct StoredParseBytes {
    std::size_t begin = 0;
    std::size_t hashed = 0;
    std::size_t end = 0;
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
    std::string repo_path;
    bool open_tried = false;
    AtomicFileWrite file;       // never committed
    std::uint64_t size = 0;     // bytes appended so far
};

struct CacheEntry {
    std::uint64_t content_hash = 0;
    std::string language;
    FileParse parse;
    // Set for an entry read from the cache file and not replaced since: its
    // parse is then saved from those bytes rather than encoded again.
    std::optional<StoredParseBytes> stored;
    // The parse's encoding, for an entry a build put in encoded instead of
    // keeping a copy of its parse (`parse` is then empty and taken).
    std::string encoded;
    // Where the parse's encoding lies in the cache's scratch file, for an
    // entry a build put in encoded while the cache had one (`encoded` is then
    // empty).
    std::optional<ScratchRange> scratch;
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
    // Null unless use_cache_scratch was called; copies of the cache share it.
    std::shared_ptr<CacheScratch> scratch;
    // This build's numbers; never stored.
    std::uint64_t reused = 0;
    std::uint64_t reparsed = 0;
    std::uint64_t evicted = 0;
};

inline constexpr std::string_view parse_cache_file_name = "parse_cache.bin";
// The cache directory relative to the repository; it and the store are
// created inside the repository without following links.
inline constexpr std::string_view cache_dir_inside = ".ai/tarnwick";

// <repo>/.ai/tarnwick and <repo>/.ai/tarnwick/parse_cache.bin, the repository
// path exactly as passed.
std::string parse_cache_dir(const std::string& repo_path);
std::string parse_cache_path(const std::string& repo_path);

ParseCache new_parse_cache();

// What a cache held when it was decoded from its file, to tell afterwards
// whether a build changed it.
struct StoredCacheFile {
    std::size_t size = 0;  // of the file
    std::string repo_canonical;
    std::string go_prefix;
    std::size_t entry_count = 0;
};

// Never fails: a missing, unreadable, undecodable or other-version file gives
// a new cache, silently. With `stored`, the file the entries came from is
// described there (left empty for a new cache).
ParseCache load_parse_cache(const std::string& repo_path,
                            std::optional<StoredCacheFile>* stored = nullptr);

// Lets the encodings a build puts in go to a scratch file in the cache
// directory of repo_path (created inside the repository without following
// links) instead of memory. Best effort: when the file cannot be made or
// written, the encodings are kept in memory as without it.
void use_cache_scratch(ParseCache& cache, const std::string& repo_path);

// Hands `fn` the bytes of `range` of the cache's scratch file, in order, in
// pieces of at most 1 MiB.
Result<Unit> read_scratch_range(const ParseCache& cache, ScratchRange range,
                                const std::function<void(std::string_view)>& fn);

// The build reused every entry of the loaded cache and added, replaced and
// evicted none, under the same repository text and module path.
bool cache_unchanged_since_load(const ParseCache& cache, const StoredCacheFile& stored);

// Every entry still has its parse, as such, encoded, or in the file bytes.
bool cache_holds_every_parse(const ParseCache& cache);

// Writes the cache under a temporary name and moves it over the cache file;
// the directories are created inside the repository without following links.
// When `stored` describes the file still under the cache name and the cache
// is unchanged since it was loaded from it, the file already holds this
// cache and is left alone: a build that changed nothing writes nothing.
// Entries read from the file and not replaced are written from its bytes
// (their parses may have been taken); only the others are encoded. A cache
// that no longer holds every parse is not written.
// The error is the system's message.
Result<Unit> save_parse_cache(const ParseCache& cache, const std::string& repo_path,
                              const std::optional<StoredCacheFile>& stored = std::nullopt);

// save_parse_cache in two steps: the cache written under its temporary name
// (none when nothing is to be written), then moved into place. Between the
// two a build can still fail, and dropping the written file leaves the cache
// as it was.
Result<std::optional<AtomicFileWrite>> write_parse_cache_file(const ParseCache& cache,
                                                              const std::string& repo_path,
                                                              const std::optional<StoredCacheFile>& stored);
Result<Unit> finish_parse_cache_file(std::optional<AtomicFileWrite> written);

// Removes the cache file; a file (or directory) that does not exist is
// success. A link on the way to it is refused and nothing is removed.
Result<Unit> clear_parse_cache(const std::string& repo_path);

// Empties the entries (with one "[incremental]" line when there were any)
// when the repository text or module path differs, then stores both.
void ensure_cache_context(ParseCache& cache, std::string_view repo_canonical,
                          std::string_view go_prefix);

// The stored bytes of an entry's parse, when the entry has them and the
// cache still holds the file they lie in.
std::optional<std::string_view> stored_parse_bytes(const ParseCache& cache, const CacheEntry& entry);

// A full copy of the cached result when path, hash and language all match
// (decoded again from its bytes when the parse was taken).
std::optional<FileParse> cache_lookup(const ParseCache& cache, const std::string& rel_path,
                                      std::uint64_t content_hash, std::string_view language);

// The cached result when path, hash and language all match: moved out when
// the entry keeps its stored bytes (the entry stays, and is saved from them),
// copied otherwise.
std::optional<FileParse> cache_take(ParseCache& cache, const std::string& rel_path,
                                    std::uint64_t content_hash, std::string_view language);

void cache_insert(ParseCache& cache, std::string rel_path, std::uint64_t content_hash,
                  std::string_view language, FileParse parse);

// Puts in the encoding of a parse the caller goes on using, instead of a copy
// of it: smaller, and what a save writes anyway.
void cache_insert_encoded(ParseCache& cache, std::string rel_path, std::uint64_t content_hash,
                          std::string_view language, const FileParse& parse);

}  // namespace tarnwick
