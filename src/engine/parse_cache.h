// The incremental parse cache of one repository: the per-file result of every
// code file of the previous build, keyed by relative path and valid only for
// the repository text and go.mod module path that built it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "code-domain/parse_records.h"
#include "code-domain/result.h"

namespace tarnwick {

struct CacheEntry {
    std::uint64_t content_hash = 0;
    std::string language;
    FileParse parse;
    bool operator==(const CacheEntry&) const = default;
};

struct ParseCache {
    std::string version;
    std::string repo_canonical;
    std::string go_prefix;
    std::unordered_map<std::string, CacheEntry> entries;
    // Set by a caller that drops the cache once the build is saved: when
    // every entry is reused unchanged, the parses are then moved out of it
    // instead of copied.
    bool take_when_all_reused = false;
    // The parses were moved out: the cache no longer holds them and is never
    // written (the file still holds every one of them). Never stored.
    bool parses_taken = false;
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

// The build reused every entry of the loaded cache and added, replaced and
// evicted none, under the same repository text and module path.
bool cache_unchanged_since_load(const ParseCache& cache, const StoredCacheFile& stored);

// Writes the cache under a temporary name and moves it over the cache file;
// the directories are created inside the repository without following links.
// When `stored` describes the file still under the cache name and the cache
// is unchanged since it was loaded from it, the file already holds this
// cache and is left alone: a build that changed nothing writes nothing. A
// cache whose parses were taken is never written.
// The error is the system's message.
Result<Unit> save_parse_cache(const ParseCache& cache, const std::string& repo_path,
                              const std::optional<StoredCacheFile>& stored = std::nullopt);

// Removes the cache file; a file (or directory) that does not exist is
// success. A link on the way to it is refused and nothing is removed.
Result<Unit> clear_parse_cache(const std::string& repo_path);

// Empties the entries (with one "[incremental]" line when there were any)
// when the repository text or module path differs, then stores both.
void ensure_cache_context(ParseCache& cache, std::string_view repo_canonical,
                          std::string_view go_prefix);

// A full copy of the cached result when path, hash and language all match.
std::optional<FileParse> cache_lookup(const ParseCache& cache, const std::string& rel_path,
                                      std::uint64_t content_hash, std::string_view language);

// The cached result itself when path, hash and language all match, removed
// from the cache (which is then marked as taken from).
std::optional<FileParse> cache_take(ParseCache& cache, const std::string& rel_path,
                                    std::uint64_t content_hash, std::string_view language);

void cache_insert(ParseCache& cache, std::string rel_path, std::uint64_t content_hash,
                  std::string_view language, FileParse parse);

}  // namespace tarnwick
