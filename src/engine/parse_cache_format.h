// The byte layout of parse_cache.bin: fixed-width little-endian, 64-bit
// lengths and counts, a 32-bit index before every enumeration value, no
// header, padding or field names.
#pragma once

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

// Counters 0; every entry records where its parse lies in `bytes`. Fails on data that ends inside a value, text that is not UTF-8,
// an optional tag other than 0/1, or an unknown variant index; never reserves
// more than about 1 MiB ahead of the data. Trailing bytes are ignored.
Result<ParseCache> decode_parse_cache(std::string_view bytes);

// The encoding of one FileParse alone (the layout of a cache entry's parse).
std::string encode_file_parse(const FileParse& parse);

// One FileParse from exactly what encode_file_parse writes (trailing bytes
// are ignored), with the checks of decode_parse_cache.
Result<FileParse> decode_file_parse(std::string_view bytes);

}  // namespace tarnwick
