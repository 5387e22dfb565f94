#include "engine/parse_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/diagnostics.h"
#include "engine/parse_cache_format.h"
#include "io/file_layer.h"
#include "model/vocabulary.h"

namespace tarnwick {
namespace {

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
}

}  // namespace

std::string parse_cache_dir(const std::string& repo_path) { return join(repo_path, cache_dir_inside); }

std::string parse_cache_path(const std::string& repo_path) {
    return join(parse_cache_dir(repo_path), parse_cache_file_name);
}

ParseCache new_parse_cache() {
    ParseCache cache;
    cache.version = std::string(engine_version);
    return cache;
}

namespace {

// The journal may grow to this share of what the cache file holds before
// the cache is written whole again: loading it then costs little more than
// the file, and the whole write it saves comes once per that many changed
// bytes.
constexpr std::size_t journal_share_divisor = 8;

// Room for the journal's head record beside that share: it names the
// engine version, the repository's path and its module path. A save whose
// head would not fit writes the cache whole instead.
constexpr std::size_t journal_head_room = std::size_t{64} << 10;

// However much the cache file holds, its journal stays within this: a
// larger cache is written whole again sooner, and no journal costs more
// memory to load.
constexpr std::size_t journal_cap = std::size_t{256} << 20;

// The bytes a journal's changes may take beside a cache file that held
// `held` bytes when it was read (its head and whole entries, as decoded).
std::size_t journal_change_room(std::size_t held) {
    return std::min(held / journal_share_divisor, journal_cap - journal_head_room);
}

// The largest journal a save leaves beside such a cache file (one of
// another engine version too, whose journal is then dropped unread): a
// larger one is no journal of that file, and reading it would cost the
// memory and time of its whole size. It follows what the file held, not
// its size, which a sparse file claims without storing it.
std::size_t journal_bound(std::size_t held) { return journal_change_room(held) + journal_head_room; }

// The journal's name is taken by a directory, which a save cannot replace
// (no file is renamed over one) and will not remove: the cache is then
// kept whole, without a journal.
bool journal_name_taken(const OpenDirectory& dir) {
    struct stat info {};
    return ::fstatat(dir.fd, std::string(parse_cache_journal_name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

// Removes the journal, unless a directory stands under its name.
Result<Unit> remove_journal(const OpenDirectory& dir) {
    if (journal_name_taken(dir)) return Unit{};
    return remove_file_in(dir, parse_cache_journal_name);
}

// The cache file's whole entries, or none when it is missing, its head does
// not decode and match its checksum, or it is of another engine version.
// What the file held is described either way when it decodes.
std::optional<ParseCache> load_whole_file(const OpenDirectory& dir, StoredCacheFile& described) {
    // Only a regular file is read, so a FIFO or device under the cache name
    // cannot stall or flood the build, and only up to its first hole. Its
    // bytes are read without being zero-filled first, and kept: the entries
    // a build leaves unchanged are saved again by copying them.
    auto bytes = read_regular_file_data_in(dir, parse_cache_file_name);
    if (!bytes.ok()) return std::nullopt;
    auto decoded = decode_parse_cache(bytes_view(*bytes));
    if (!decoded.ok()) return std::nullopt;
    described.held = cache_file_bytes_held(*decoded);
    if (decoded->version != engine_version) return std::nullopt;
    ParseCache cache = std::move(decoded).value();
    described.size = bytes->size;
    cache.file_bytes = std::make_shared<const FileBytes>(std::move(bytes).value());
    return cache;
}

// Applies the journal's whole records to `cache` when the journal belongs to
// its context; with no cache file read, the cache takes the journal's
// context (its entries are as right alone). A journal that is not the
// cache's own file, or is larger than a save leaves it, is not read: the
// reason is kept for the build to warn about, and the next save starts a
// new journal in its place.
void apply_journal(const OpenDirectory& dir, ParseCache& cache, bool whole_file_read, StoredCacheFile& described) {
    auto read = read_own_file_bytes_in(dir, parse_cache_journal_name, journal_bound(described.held));
    if (!read.ok()) {
        cache.journal_refused = std::move(read).error();
        if (journal_name_taken(dir)) cache.journal_refused += "; the cache is saved whole, without a journal";
        return;
    }
    if (!*read) return;
    FileBytes& bytes = **read;
    described.journal_size = bytes.size;
    auto journal = decode_journal(bytes_view(bytes));
    if (!journal || journal->version != engine_version) return;
    if (whole_file_read && (journal->repo_canonical != cache.repo_canonical || journal->go_prefix != cache.go_prefix)) {
        return;
    }
    cache.repo_canonical = std::move(journal->repo_canonical);
    cache.go_prefix = std::move(journal->go_prefix);
    for (JournalChange& change : journal->changes) {
        if (change.entry) {
            cache.entries.insert_or_assign(std::move(change.path), std::move(*change.entry));
        } else {
            cache.entries.erase(change.path);
        }
    }
    described.journal_whole = journal->whole_size;
    cache.journal_bytes = std::make_shared<const FileBytes>(std::move(bytes));
}

}  // namespace

ParseCache load_parse_cache(const OpenDirectory& root, std::optional<StoredCacheFile>* stored) {
    if (stored != nullptr) stored->reset();
    // A cache found through a link inside the repository belongs elsewhere.
    auto inside = open_directories_inside(root, cache_dir_inside, false);
    if (!inside.ok() || !*inside) return new_parse_cache();
    StoredCacheFile described;
    std::optional<ParseCache> whole = load_whole_file(**inside, described);
    const bool whole_file_read = whole.has_value();
    ParseCache cache = whole ? std::move(*whole) : new_parse_cache();
    apply_journal(**inside, cache, whole_file_read, described);
    if (!whole_file_read && described.journal_whole == 0) return cache;
    if (stored != nullptr) {
        described.repo_canonical = cache.repo_canonical;
        described.go_prefix = cache.go_prefix;
        described.entry_count = cache.entries.size();
        *stored = std::move(described);
    }
    return cache;
}

ParseCache load_parse_cache(const std::string& repo_path, std::optional<StoredCacheFile>* stored) {
    if (stored != nullptr) stored->reset();
    auto root = open_directory(repo_path);
    if (!root.ok()) return new_parse_cache();
    return load_parse_cache(*root, stored);
}

bool cache_unchanged_since_load(const ParseCache& cache, const StoredCacheFile& stored) {
    // Entries change only by insertion (counted as reparsed), eviction, or
    // the context reset, which empties them or changes the context texts.
    return cache.reparsed == 0 && cache.evicted == 0 && cache.entries.size() == stored.entry_count &&
           cache.repo_canonical == stored.repo_canonical && cache.go_prefix == stored.go_prefix;
}

namespace {

// The regular file `name` of dir still has the size it had when it was read
// (a file that is not there has size 0).
bool regular_file_of_size(const OpenDirectory& dir, std::string_view name, std::size_t size) {
    struct stat info {};
    if (::fstatat(dir.fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && size == 0;
    }
    return S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == size;
}

bool is_parse_cache_name(std::string_view name) {
    return name == parse_cache_file_name || name == parse_cache_journal_name;
}

// Bytes a journal record takes besides its parse: the frame, the tag, the
// path's, hash's and language's lengths and values (the texts counted apart).
constexpr std::size_t journal_record_overhead = 16 + 1 + 8 + 8 + 8;

// The paths this build put in, sorted: their entries are not read from the
// files.
std::vector<const std::string*> paths_put(const ParseCache& cache) {
    std::vector<const std::string*> paths;
    for (const auto& [path, entry] : cache.entries) {
        if (!entry.stored) paths.push_back(&path);
    }
    std::sort(paths.begin(), paths.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    return paths;
}

// The bytes of this build's changes as journal records.
std::size_t journal_change_size(const ParseCache& cache) {
    std::size_t size = 0;
    for (const auto& [path, entry] : cache.entries) {
        if (entry.stored) continue;
        size += journal_record_overhead + path.size() + entry.language.size();
        if (entry.scratch) {
            size += entry.scratch->size;
        } else if (entry.parse_taken) {
            size += entry.encoded.size();
        } else {
            size += encode_file_parse(entry.parse).size();
        }
    }
    for (const std::string& path : cache.evicted_paths) size += journal_record_overhead + path.size();
    return size;
}

// The build's changes go to the journal: the cache file and the journal are
// still the ones loaded, the context is theirs, and the journal stays within
// its share.
bool changes_fit_journal(const ParseCache& cache, const StoredCacheFile& stored, const OpenDirectory& dir) {
    if (stored.size == 0 || cache.repo_canonical != stored.repo_canonical || cache.go_prefix != stored.go_prefix) {
        return false;
    }
    if (!regular_file_of_size(dir, parse_cache_file_name, stored.size)) return false;
    // A journal not applied (of another context) is started afresh whatever
    // it holds; one applied must not have changed since.
    if (stored.journal_whole > 0 && !regular_file_of_size(dir, parse_cache_journal_name, stored.journal_size)) {
        return false;
    }
    if (journal_name_taken(dir)) return false;
    const std::size_t head = stored.journal_whole > 0 ? 0 : journal_head_record(cache).size();
    return head <= journal_head_room &&
           stored.journal_whole + journal_change_size(cache) <= journal_change_room(stored.held);
}

void reached(CacheStepFn step, int number) {
    if (step != nullptr) step(number);
}

// The encoding of an entry's parse that this build put in.
Result<std::string> parse_bytes_put(const ParseCache& cache, const CacheEntry& entry) {
    if (!entry.scratch) return entry.parse_taken ? entry.encoded : encode_file_parse(entry.parse);
    std::string bytes;
    bytes.reserve(entry.scratch->size);
    auto read = read_scratch_range(cache, *entry.scratch, [&](std::string_view piece) { bytes.append(piece); });
    if (!read.ok()) return fail(read.error());
    return bytes;
}

// Where a journal's records go: appended to the journal in place, or into a
// new journal under a temporary name, moved over the old name once whole.
struct JournalWrite {
    std::optional<AppendFile> appended;
    std::optional<AtomicFileWrite> fresh;
};

Result<Unit> write_journal_bytes(JournalWrite& journal, std::string_view bytes) {
    if (journal.appended) return append_to_file(*journal.appended, bytes);
    return append_atomic_write(*journal.fresh, bytes);
}

// The journal the records go to: the one loaded, cut to its first `keep`
// bytes, when some are kept (it was read as this cache's own file and still
// is one); otherwise a new one. A new journal is never written into whatever
// lies under the name (a hard link to a file outside, a FIFO): it replaces
// the name only.
Result<JournalWrite> open_journal(const OpenDirectory& dir, std::size_t keep) {
    JournalWrite journal;
    if (keep > 0) {
        auto file = open_append_file_in(dir, parse_cache_journal_name, keep);
        if (!file.ok()) return fail(file.error());
        journal.appended = std::move(file).value();
        return journal;
    }
    auto file = begin_atomic_write_in(dir, parse_cache_journal_name);
    if (!file.ok()) return fail(file.error());
    journal.fresh = std::move(file).value();
    return journal;
}

// Appends the build's changes to the journal after its first `keep` bytes,
// or writes them to a new journal after its first record when none are kept.
// Each appended record is whole or cut short after a crash, and the reader
// stops at the first that is not whole, so no flush is waited for.
Result<Unit> append_journal(const ParseCache& cache, const OpenDirectory& dir, std::size_t keep, CacheStepFn step) {
    auto file = open_journal(dir, keep);
    if (!file.ok()) return fail(file.error());
    reached(step, 1);
    if (keep == 0) {
        if (auto written = write_journal_bytes(*file, journal_head_record(cache)); !written.ok()) return written;
    }
    std::vector<std::string> records;
    for (const std::string* path : paths_put(cache)) {
        const CacheEntry& entry = cache.entries.at(*path);
        auto parse_bytes = parse_bytes_put(cache, entry);
        if (!parse_bytes.ok()) return fail(parse_bytes.error());
        records.push_back(journal_put_record(*path, entry.content_hash, entry.language, *parse_bytes));
    }
    std::vector<std::string> evicted = cache.evicted_paths;
    std::sort(evicted.begin(), evicted.end());
    for (const std::string& path : evicted) records.push_back(journal_remove_record(path));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view record = records[i];
        const std::size_t half = i == 0 ? record.size() / 2 : 0;
        if (auto written = write_journal_bytes(*file, record.substr(0, half)); !written.ok()) return written;
        if (i == 0) reached(step, 2);
        if (auto written = write_journal_bytes(*file, record.substr(half)); !written.ok()) return written;
        if (i == 0) reached(step, 3);
    }
    reached(step, 4);
    if (file->fresh) return commit_atomic_write(*file->fresh);
    return Unit{};
}

}  // namespace

Result<PendingCacheWrite> write_parse_cache_file(const ParseCache& cache, const OpenDirectory& root,
                                                 const std::optional<StoredCacheFile>& stored) {
    // Every write below goes through the directory opened here, so the
    // directories cannot be swapped for links once checked.
    auto inside = open_directories_inside(root, cache_dir_inside, true);
    if (!inside.ok()) return fail(inside.error());
    PendingCacheWrite pending;
    const OpenDirectory& dir = pending.dir.emplace(std::move(**inside));
    remove_stale_temporaries(dir, is_parse_cache_name);
    // Encoding and rewriting a large cache cost more than the rest of an
    // unchanged build.
    if (stored && cache_unchanged_since_load(cache, *stored) &&
        regular_file_of_size(dir, parse_cache_file_name, stored->size) && stored->size > 0) {
        return PendingCacheWrite{};
    }
    // Part of a cache would replace the whole file with it. Where a failed
    // write to the scratch file lost encodings, the cache is not saved
    // either, and the failure says why.
    if (!cache_holds_every_parse(cache)) {
        if (cache.scratch != nullptr && !cache.scratch->lost.empty()) return fail(cache.scratch->lost);
        return PendingCacheWrite{};
    }
    // A few changed files cost about their own bytes: appended, after the
    // build succeeds.
    if (stored && changes_fit_journal(cache, *stored, dir)) {
        pending.to_journal = true;
        pending.journal_keep = stored->journal_whole;
        return pending;
    }
    // Otherwise the whole file is written again: one new file moved over the
    // old one leaves either cache whole after a crash. Streamed through a
    // bounded buffer: the bytes copied from the old files and the entries
    // already encoded are not put together in a second buffer as large as
    // the file.
    auto file = begin_atomic_write_in(dir, parse_cache_file_name);
    if (!file.ok()) return fail(file.error());
    if (auto written = write_parse_cache(cache, *file); !written.ok()) return fail(written.error());
    pending.whole = std::move(file).value();
    return pending;
}

Result<Unit> finish_parse_cache_file(const ParseCache& cache, PendingCacheWrite pending, CacheStepFn step) {
    if (pending.to_journal) return append_journal(cache, *pending.dir, pending.journal_keep, step);
    if (!pending.whole) return Unit{};
    reached(step, 5);
    // The journal holds changes to the file being replaced, which the new
    // file already holds: removed first, a crash between the two leaves the
    // old file alone, and only the files changed since it was written are
    // parsed again.
    if (auto removed = remove_journal(*pending.dir); !removed.ok()) return removed;
    reached(step, 6);
    auto committed = commit_atomic_write(*pending.whole);
    reached(step, 7);
    return committed;
}

Result<Unit> save_parse_cache(const ParseCache& cache, const OpenDirectory& root,
                              const std::optional<StoredCacheFile>& stored, CacheStepFn step) {
    auto written = write_parse_cache_file(cache, root, stored);
    if (!written.ok()) return fail(written.error());
    return finish_parse_cache_file(cache, std::move(written).value(), step);
}

Result<Unit> save_parse_cache(const ParseCache& cache, const std::string& repo_path,
                              const std::optional<StoredCacheFile>& stored) {
    auto root = open_directory(repo_path);
    if (!root.ok()) return fail(root.error());
    return save_parse_cache(cache, *root, stored);
}

Result<Unit> clear_parse_cache(const OpenDirectory& root, CacheStepFn step) {
    // Never removes a file the repository's links lead to.
    auto inside = open_directories_inside(root, cache_dir_inside, false);
    if (!inside.ok()) return fail(inside.error());
    if (!*inside) return Unit{};
    if (auto removed = remove_journal(**inside); !removed.ok()) return removed;
    auto removed = remove_file_in(**inside, parse_cache_file_name);
    reached(step, 8);
    return removed;
}

Result<Unit> clear_parse_cache(const std::string& repo_path) {
    auto root = open_directory(repo_path);
    if (!root.ok()) return fail(root.error());
    return clear_parse_cache(*root);
}

void ensure_cache_context(ParseCache& cache, std::string_view repo_canonical,
                          std::string_view go_prefix) {
    if (cache.repo_canonical == repo_canonical && cache.go_prefix == go_prefix) return;
    if (!cache.entries.empty()) {
        print_diagnostic(
            "[incremental] build context changed (repo path or go.mod module), discarding " +
            std::to_string(cache.entries.size()) + " cached parses");
        cache.entries.clear();
        cache.evicted_paths.clear();
    }
    cache.repo_canonical = std::string(repo_canonical);
    cache.go_prefix = std::string(go_prefix);
}

namespace {

// Const as the cache is.
template <class Cache>
auto* matching_entry(Cache& cache, const std::string& rel_path, std::uint64_t content_hash,
                     std::string_view language) {
    const auto found = cache.entries.find(rel_path);
    const bool matches = found != cache.entries.end() && found->second.content_hash == content_hash &&
                         found->second.language == language;
    return matches ? &found->second : nullptr;
}

// The whole encoding an entry keeps in the scratch file.
std::optional<std::string> scratch_parse_bytes(const ParseCache& cache, const CacheEntry& entry) {
    if (!entry.scratch) return std::nullopt;
    std::string bytes;
    bytes.reserve(entry.scratch->size);
    auto read = read_scratch_range(cache, *entry.scratch, [&](std::string_view piece) { bytes.append(piece); });
    if (!read.ok()) return std::nullopt;
    return bytes;
}

// A copy of the entry's parse, decoded again when it was taken.
std::optional<FileParse> copy_of_parse(const ParseCache& cache, const CacheEntry& entry) {
    if (!entry.parse_taken) return entry.parse;
    auto bytes = stored_parse_bytes(cache, entry);
    if (!bytes && !entry.encoded.empty()) bytes = entry.encoded;
    const std::optional<std::string> scratch = bytes ? std::nullopt : scratch_parse_bytes(cache, entry);
    if (scratch) bytes = *scratch;
    if (!bytes) return std::nullopt;
    auto decoded = decode_file_parse(*bytes);
    if (!decoded.ok()) return std::nullopt;
    return std::move(decoded).value();
}

}  // namespace

void use_cache_scratch(ParseCache& cache, const OpenDirectory& root) {
    // A descriptor of its own: the scratch file is made at its first use.
    const int fd = ::fcntl(root.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    cache.scratch = std::make_shared<CacheScratch>();
    cache.scratch->repo = OpenDirectory(fd, root.path);
}

void use_cache_scratch(ParseCache& cache, const std::string& repo_path) {
    auto root = open_directory(repo_path);
    if (root.ok()) use_cache_scratch(cache, *root);
}

std::optional<FileParse> cache_lookup(const ParseCache& cache, const std::string& rel_path,
                                      std::uint64_t content_hash, std::string_view language) {
    const CacheEntry* entry = matching_entry(cache, rel_path, content_hash, language);
    if (entry == nullptr) return std::nullopt;
    return copy_of_parse(cache, *entry);
}

std::optional<FileParse> cache_take(ParseCache& cache, const std::string& rel_path,
                                    std::uint64_t content_hash, std::string_view language) {
    CacheEntry* entry = matching_entry(cache, rel_path, content_hash, language);
    if (entry == nullptr) return std::nullopt;
    if (entry->parse_taken || !stored_parse_bytes(cache, *entry)) return copy_of_parse(cache, *entry);
    // The entry stays where it is, so the cache keeps its order, and is saved
    // from the stored bytes.
    entry->parse_taken = true;
    return std::move(entry->parse);
}

namespace {

// Opens the scratch file at its first use; false when there is none.
bool open_scratch(CacheScratch& scratch) {
    if (scratch.open_tried) return scratch.file.fd >= 0;
    scratch.open_tried = true;
    auto inside = open_directories_inside(scratch.repo, cache_dir_inside, true);
    if (!inside.ok() || !*inside) return false;
    // Named as the save's own temporaries, so that one left by a killed
    // build is removed by the next save.
    auto file = begin_atomic_write_in(**inside, parse_cache_file_name);
    if (!file.ok()) return false;
    scratch.file = std::move(file).value();
    return true;
}

// Where `encoded` went in the scratch file; none when the cache has no
// usable one.
std::optional<ScratchRange> append_to_scratch(ParseCache& cache, std::string_view encoded) {
    if (cache.scratch == nullptr || !open_scratch(*cache.scratch)) return std::nullopt;
    CacheScratch& scratch = *cache.scratch;
    if (auto appended = append_atomic_write(scratch.file, encoded); !appended.ok()) {
        scratch.lost = std::move(appended.error());
        return std::nullopt;
    }
    const ScratchRange range{scratch.size, encoded.size()};
    scratch.size += encoded.size();
    return range;
}

}  // namespace

void cache_insert(ParseCache& cache, std::string rel_path, std::uint64_t content_hash,
                  std::string_view language, FileParse parse) {
    cache.entries.insert_or_assign(
        std::move(rel_path), CacheEntry{content_hash, std::string(language), std::move(parse)});
}

void cache_insert_encoded(ParseCache& cache, std::string rel_path, std::uint64_t content_hash,
                          std::string_view language, const FileParse& parse) {
    CacheEntry entry{content_hash, std::string(language)};
    std::string encoded = encode_file_parse(parse);
    if (auto range = append_to_scratch(cache, encoded)) {
        entry.scratch = range;
    } else {
        entry.encoded = std::move(encoded);
    }
    entry.parse_taken = true;
    cache.entries.insert_or_assign(std::move(rel_path), std::move(entry));
}

}  // namespace tarnwick
