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
#include "io/walk_rules.h"
#include "model/parse_records.h"

namespace tarnwick {

// The cache directory relative to the repository; it and the store are
// created inside the repository without following links.
inline constexpr std::string_view cache_dir_inside = store_folder_path;

// <repo>/.ai/tarnwick and <repo>/.ai/tarnwick/parse_cache.bin, the repository
// path exactly as passed (the journal lies beside it).
std::string parse_cache_dir(const std::string& repo_path);
std::string parse_cache_path(const std::string& repo_path);

ParseCache new_parse_cache();

// The cache lies in two files: parse_cache.bin, written whole, and
// parse_cache.journal, to which a build that changed a few files appends
// those changes alone; once the journal has grown past a fixed share of the
// whole file, the next build that changes anything writes the cache whole
// again and drops the journal. Each file is checked on its own, and every
// entry holds a whole parse of one path, content hash and language in the
// cache's context, so whatever a crash leaves of either file (the old or
// new whole file, a journal cut short) gives a cache whose hits are right:
// an entry lost costs its file a parse.

// What a cache held when it was decoded from its files, to tell afterwards
// whether a build changed it and where its changes go.
struct StoredCacheFile {
    std::size_t size = 0;  // bytes read of parse_cache.bin; 0 when none was read
    // The bytes of it that its head and whole entries take, as decoded: the
    // journal's share follows these, not the file's size.
    std::size_t held = 0;
    std::string repo_canonical;
    std::string go_prefix;
    std::size_t entry_count = 0;
    // The size of the journal as found, and the bytes of its whole records
    // that were applied (0 when none were: there was none, or it belongs to
    // another context).
    std::size_t journal_size = 0;
    std::size_t journal_whole = 0;
};

// Never fails: a missing, unreadable, undecodable or other-version file gives
// a new cache, silently. The cache file is read up to its first hole. A
// journal that is no regular file, has another name besides (a hard link),
// or is larger than a save leaves it beside the cache file (an eighth of
// what the file holds, at most 256 MiB, and its head record) is not read at
// all: the cache is loaded as without it, and journal_refused says why (and,
// for a directory, that the cache is saved whole without one). With
// `stored`, the file the entries came from is described there (left empty
// for a new cache). Each operation below takes the repository open as
// `root` (a build opens it once) or by path.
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

// Called with each step of a save as it is reached, so that tests can stop
// the process there; null outside them.
using CacheStepFn = void (*)(int step);

// Saves what the build changed: appended to the journal when the cache file
// still is the one loaded (`stored`) and the journal stays within its share
// (a journal not read is replaced by a new one, written under a temporary
// name and moved over it, so no file the save did not make is written),
// otherwise the cache written whole under a temporary name and moved over
// the cache file (the journal removed first; a directory under the
// journal's name is left alone, and the cache always written whole). The
// directories are created inside the repository without following links. A
// cache unchanged since it was loaded is left alone: a build that changed
// nothing writes nothing. Entries read from the files and not replaced are
// written from their bytes (their parses may have been taken); only the
// others are encoded. A cache that no longer holds every parse is not
// written. The error is the system's message.
Result<Unit> save_parse_cache(const ParseCache& cache, const OpenDirectory& root,
                              const std::optional<StoredCacheFile>& stored = std::nullopt,
                              CacheStepFn step = nullptr);
Result<Unit> save_parse_cache(const ParseCache& cache, const std::string& repo_path,
                              const std::optional<StoredCacheFile>& stored = std::nullopt);

// What the first step of a save leaves for the second: the whole cache
// written under its temporary name, or the journal to append to, or neither
// when nothing is to be written.
struct PendingCacheWrite {
    std::optional<OpenDirectory> dir;  // the cache directory
    std::optional<AtomicFileWrite> whole;
    bool to_journal = false;
    // The bytes of the journal kept ahead of the new records; 0 starts it
    // afresh (none there, or one of another context).
    std::size_t journal_keep = 0;
};

// save_parse_cache in two steps: the cache written whole under its
// temporary name when it is to be written whole, then moved into place, or
// this build's changes appended to the journal. Between the two a build can
// still fail, and dropping what the first returned leaves the cache as it
// was. The second reads the changes from `cache`.
Result<PendingCacheWrite> write_parse_cache_file(const ParseCache& cache, const OpenDirectory& root,
                                                 const std::optional<StoredCacheFile>& stored);
Result<Unit> finish_parse_cache_file(const ParseCache& cache, PendingCacheWrite pending,
                                     CacheStepFn step = nullptr);

// Removes the cache file and its journal; a file (or directory) that does
// not exist is success, and a directory under the journal's name is left
// alone. A link on the way to it is refused and nothing is removed. `step`
// sees the removal done as step 8 (after the seven of a save).
Result<Unit> clear_parse_cache(const OpenDirectory& root, CacheStepFn step = nullptr);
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
