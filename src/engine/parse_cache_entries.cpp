#include "engine/parse_cache_entries.h"

#include <algorithm>
#include <span>

namespace tarnwick {

std::optional<std::string_view> stored_parse_bytes(const ParseCache& cache, const CacheEntry& entry) {
    if (!entry.stored) return std::nullopt;
    const StoredParseBytes& range = *entry.stored;
    const FileBytes* bytes = range.in_journal ? cache.journal_bytes.get() : cache.file_bytes.get();
    if (bytes == nullptr || range.begin > range.hashed || range.hashed > range.end || range.end > bytes->size) {
        return std::nullopt;
    }
    return bytes_view(*bytes).substr(range.begin, range.end - range.begin);
}

namespace {

// The scratch file still holds everything appended to it: a failed write
// removes it.
bool scratch_is_whole(const ParseCache& cache) {
    return cache.scratch != nullptr && cache.scratch->file.fd >= 0;
}

}  // namespace

bool cache_holds_every_parse(const ParseCache& cache) {
    const bool scratch_whole = scratch_is_whole(cache);
    return std::all_of(cache.entries.begin(), cache.entries.end(), [&](const auto& item) {
        const CacheEntry& entry = item.second;
        return !entry.parse_taken || !entry.encoded.empty() || (entry.scratch && scratch_whole) ||
               stored_parse_bytes(cache, entry).has_value();
    });
}

Result<Unit> read_scratch_range(const ParseCache& cache, ScratchRange range,
                                const std::function<void(std::string_view)>& fn) {
    if (!scratch_is_whole(cache)) return fail(std::string(parse_cache_file_name) + ": scratch file lost");
    constexpr std::uint64_t piece_limit = std::uint64_t{1} << 20;
    std::string piece(static_cast<std::size_t>(std::min(range.size, piece_limit)), '\0');
    for (std::uint64_t done = 0; done < range.size;) {
        const auto length = static_cast<std::size_t>(std::min(range.size - done, piece_limit));
        const std::span<char> into(piece.data(), length);
        auto read = read_atomic_write(cache.scratch->file, range.offset + done, into);
        if (!read.ok()) return read;
        fn(std::string_view(piece.data(), length));
        done += length;
    }
    return Unit{};
}

}  // namespace tarnwick
