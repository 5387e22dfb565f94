// The incremental parse cache of one repository: the per-file result of every
// code file of the previous build, keyed by relative path and valid only for
// the repository text and go.mod module path that built it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/parse_cache_entries.h"
#include "io/file_layer.h"
#include "model/parse_records.h"

namespace tarnwick {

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
// described there (left empty for a new cache). Each operation below takes
// the repository open as `root` (a build opens it once) or by path.
ParseCache load_parse_cache(const OpenDirectory& root, std::optional<StoredCacheFile>* stored = nullptr);
ParseCache load_parse_cache(const std::string& repo_path,
                            std::optional<StoredCacheFile>* stored = nullptr);

// Lets the encodings a build puts in go to a scratch file in the cache
// directory of the repository (created inside it without following links)
// instead of memory. Best effort: when the file cannot be made or written,
// the encodings are kept in memory as without it.
void use_cache_scratch(ParseCache& cache, const OpenDirectory& root);
void use_cache_scratch(ParseCache& cache, const std::string& repo_path);

// The build reused every entry of the loaded cache and added, replaced and
// evicted none, under the same repository text and module path.
bool cache_unchanged_since_load(const ParseCache& cache, const StoredCacheFile& stored);

// Writes the cache under a temporary name and moves it over the cache file;
// the directories are created inside the repository without following links.
// When `stored` describes the file still under the cache name and the cache
// is unchanged since it was loaded from it, the file already holds this
// cache and is left alone: a build that changed nothing writes nothing.
// Entries read from the file and not replaced are written from its bytes
// (their parses may have been taken); only the others are encoded. A cache
// that no longer holds every parse is not written.
// The error is the system's message.
Result<Unit> save_parse_cache(const ParseCache& cache, const OpenDirectory& root,
                              const std::optional<StoredCacheFile>& stored = std::nullopt);
Result<Unit> save_parse_cache(const ParseCache& cache, const std::string& repo_path,
                              const std::optional<StoredCacheFile>& stored = std::nullopt);

// save_parse_cache in two steps: the cache written under its temporary name
// (none when nothing is to be written), then moved into place. Between the
// two a build can still fail, and dropping the written file leaves the cache
// as it was.
Result<std::optional<AtomicFileWrite>> write_parse_cache_file(const ParseCache& cache, const OpenDirectory& root,
                                                              const std::optional<StoredCacheFile>& stored);
Result<Unit> finish_parse_cache_file(std::optional<AtomicFileWrite> written);

// Removes the cache file; a file (or directory) that does not exist is
// success. A link on the way to it is refused and nothing is removed.
Result<Unit> clear_parse_cache(const OpenDirectory& root);
Result<Unit> clear_parse_cache(const std::string& repo_path);

// Empties the entries (with one "[incremental]" line when there were any)
// when the repository text or module path differs, then stores both.
void ensure_cache_context(ParseCache& cache, std::string_view repo_canonical,
                          std::string_view go_prefix);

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
