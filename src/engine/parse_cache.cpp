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

ParseCache load_parse_cache(const OpenDirectory& root, std::optional<StoredCacheFile>* stored) {
    if (stored != nullptr) stored->reset();
    // A cache found through a link inside the repository belongs elsewhere.
    auto inside = open_directories_inside(root, cache_dir_inside, false);
    if (!inside.ok() || !*inside) return new_parse_cache();
    // Only a regular file is read, so a FIFO or device under the cache name
    // cannot stall or flood the build. Its bytes are read without being
    // zero-filled first, and kept: the entries a build leaves unchanged are
    // saved again by copying them.
    auto bytes = read_regular_file_bytes_in(**inside, parse_cache_file_name);
    if (!bytes.ok()) return new_parse_cache();
    auto decoded = decode_parse_cache(bytes_view(*bytes));
    if (!decoded.ok() || decoded->version != engine_version) return new_parse_cache();
    ParseCache cache = std::move(decoded).value();
    if (stored != nullptr) {
        *stored = StoredCacheFile{bytes->size, cache.repo_canonical, cache.go_prefix, cache.entries.size()};
    }
    cache.file_bytes = std::make_shared<const FileBytes>(std::move(bytes).value());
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

// The regular file `name` of dir still has the size it had when it was read.
bool regular_file_of_size(const OpenDirectory& dir, std::string_view name, std::size_t size) {
    struct stat info {};
    return ::fstatat(dir.fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == size;
}

bool is_parse_cache_name(std::string_view name) { return name == parse_cache_file_name; }

}  // namespace

Result<std::optional<AtomicFileWrite>> write_parse_cache_file(const ParseCache& cache, const OpenDirectory& root,
                                                              const std::optional<StoredCacheFile>& stored) {
    // Every write below goes through the directory opened here, so the
    // directories cannot be swapped for links once checked.
    auto inside = open_directories_inside(root, cache_dir_inside, true);
    if (!inside.ok()) return fail(inside.error());
    const OpenDirectory& dir = **inside;
    remove_stale_temporaries(dir, is_parse_cache_name);
    // Encoding and rewriting a large cache cost more than the rest of an
    // unchanged build.
    if (stored && cache_unchanged_since_load(cache, *stored) &&
        regular_file_of_size(dir, parse_cache_file_name, stored->size)) {
        return std::optional<AtomicFileWrite>();
    }
    // Part of a cache would replace the whole file with it. Where a failed
    // write to the scratch file lost encodings, the cache is not saved
    // either, and the failure says why.
    if (!cache_holds_every_parse(cache)) {
        if (cache.scratch != nullptr && !cache.scratch->lost.empty()) return fail(cache.scratch->lost);
        return std::optional<AtomicFileWrite>();
    }
    // The whole file is written again, even when a few entries changed: one
    // new file moved over the old one leaves either cache whole after a
    // crash, where patching the file in place could leave half of each.
    // Streamed through a bounded buffer: the bytes copied from the old file
    // and the entries already encoded are not put together in a second
    // buffer as large as the file.
    auto file = begin_atomic_write_in(dir, parse_cache_file_name);
    if (!file.ok()) return fail(file.error());
    if (auto written = write_parse_cache(cache, *file); !written.ok()) return fail(written.error());
    return std::optional<AtomicFileWrite>(std::move(file).value());
}

Result<Unit> finish_parse_cache_file(std::optional<AtomicFileWrite> written) {
    if (!written) return Unit{};
    return commit_atomic_write(*written);
}

Result<Unit> save_parse_cache(const ParseCache& cache, const OpenDirectory& root,
                              const std::optional<StoredCacheFile>& stored) {
    auto written = write_parse_cache_file(cache, root, stored);
    if (!written.ok()) return fail(written.error());
    return finish_parse_cache_file(std::move(written).value());
}

Result<Unit> save_parse_cache(const ParseCache& cache, const std::string& repo_path,
                              const std::optional<StoredCacheFile>& stored) {
    auto root = open_directory(repo_path);
    if (!root.ok()) return fail(root.error());
    return save_parse_cache(cache, *root, stored);
}

Result<Unit> clear_parse_cache(const OpenDirectory& root) {
    // Never removes a file the repository's links lead to.
    auto inside = open_directories_inside(root, cache_dir_inside, false);
    if (!inside.ok()) return fail(inside.error());
    if (!*inside) return Unit{};
    return remove_file_in(**inside, parse_cache_file_name);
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
