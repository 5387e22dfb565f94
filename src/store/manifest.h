// "manifest.json": the list of shard files of a stored graph with the content
// hash of each. The writer produces one fixed pretty layout; the reader is a
// small strict JSON reader that accepts the manifest as an object or as an
// array and reports where it stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/store_error.h"

namespace tarnwick {

inline constexpr std::uint32_t schema_version = 1;

struct ShardEntry {
    std::string name;
    std::string path;          // relative to the store directory
    std::string content_hash;  // shard_content_hash of the whole file
    bool operator==(const ShardEntry&) const = default;
};

struct Manifest {
    std::uint32_t schema_version = tarnwick::schema_version;
    std::string engine_version;
    std::vector<ShardEntry> shards;
    std::optional<ShardEntry> cross;
    bool operator==(const Manifest&) const = default;
};

// The pretty text (two-space indent, no final line end).
Result<std::string, StoreError> manifest_to_json(const Manifest& manifest);

// Fails with the reader's message followed by " at line {} column {}".
Result<Manifest> parse_manifest(std::string_view text);

// content_hash of the bytes as exactly 16 lowercase hexadecimal digits.
std::string shard_content_hash(std::string_view bytes);

// A content hash as shard_content_hash writes it.
std::string shard_hash_text(std::uint64_t hash);

}  // namespace tarnwick
