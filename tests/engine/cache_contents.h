// What a parse cache holds, entry by entry, however each entry is stored
// (as a parse, in the cache file, in the journal or encoded).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "engine/parse_cache.h"

namespace tarnwick {

using CacheContents = std::map<std::string, std::tuple<std::uint64_t, std::string, std::optional<FileParse>>>;

inline CacheContents cache_contents(const ParseCache& cache) {
    CacheContents out;
    for (const auto& [path, entry] : cache.entries) {
        out.emplace(path, std::tuple{entry.content_hash, entry.language,
                                     cache_lookup(cache, path, entry.content_hash, entry.language)});
    }
    return out;
}

}  // namespace tarnwick
