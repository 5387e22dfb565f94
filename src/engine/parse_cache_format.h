// The byte layout of parse_cache.bin: fixed-width little-endian, 64-bit
// lengths and counts, a 32-bit index before every enumeration value, no
// padding or field names. The context and entry count are followed by their
// xxHash64 (content_hash); each entry is its body's length, the body (path,
// content hash, language, parse), then the body's xxHash64.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/parse_cache_entries.h"

namespace tarnwick {

// One size pass, then one write pass into the buffer it sized. Entries that
// keep their stored bytes are copied from them, with their hashed collections
// in the order decoding them gives (what encoding their decoded parses would
// write); the others are encoded.
Result<std::string> encode_parse_cache(const ParseCache& cache);

// The same bytes as encode_parse_cache, appended to `file` through a bounded
// buffer; long runs the cache holds are written from where they lie.
Result<Unit> write_parse_cache(const ParseCache& cache, AtomicFileWrite& file);

// Counters 0; every entry records where its parse lies in `bytes`. Fails
// when the context and entry count are cut short or fail their checksum. An
// entry that fails its checksum, or whose parse does not decode (data that
// ends inside a value, text that is not UTF-8, an optional tag other than
// 0/1, an unknown variant index), is left out, and so are the entries after
// a length that runs past the end. Never reserves more than about 1 MiB
// ahead of the data. Trailing bytes are ignored.
Result<ParseCache> decode_parse_cache(std::string_view bytes);

// The bytes of the cache file that `cache`, just decoded from it, holds:
// its head and every entry read whole (as many as the file's size when a
// save wrote it; bytes after the entries, damaged entries and a hole a
// sparse file claims count for nothing).
std::size_t cache_file_bytes_held(const ParseCache& cache);

// The encoding of one FileParse alone (the layout of a cache entry's parse).
std::string encode_file_parse(const FileParse& parse);

// ---- parse_cache.journal ----
// The changes builds made since the cache file was last written whole, one
// record after the other. A record is its payload's length (u64), the
// content hash of the payload (u64) and the payload, so a record cut short
// by a crash, or damaged, is told from a whole one. The first record names
// the cache the changes belong to (a fixed text, the engine version, the
// repository text, the module path); each later one puts in an entry (1, its
// path, content hash and language, then its parse as encode_file_parse
// writes it) or removes one (0, its path).

std::string journal_head_record(const ParseCache& cache);
std::string journal_put_record(std::string_view path, std::uint64_t content_hash, std::string_view language,
                               std::string_view parse_bytes);
std::string journal_remove_record(std::string_view path);

struct JournalChange {
    std::string path;
    // Set for an entry put in, which records where its parse lies in the
    // journal; none for a removal.
    std::optional<CacheEntry> entry;
};

struct DecodedJournal {
    std::string version;
    std::string repo_canonical;
    std::string go_prefix;
    std::vector<JournalChange> changes;  // in the order written
    // The bytes up to the end of the last whole record: what follows (a
    // record cut short or damaged, and every record after it) is dropped.
    std::size_t whole_size = 0;
};

// None when the first record is not whole or names no journal.
std::optional<DecodedJournal> decode_journal(std::string_view bytes);

// One FileParse from exactly what encode_file_parse writes (trailing bytes
// are ignored), with the checks of decode_parse_cache.
Result<FileParse> decode_file_parse(std::string_view bytes);

}  // namespace tarnwick
