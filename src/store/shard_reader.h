// Reading a `.gmap` image: a structural check that proves every vector,
// string and byte payload lies inside the image, in writing order, aligned
// and without overlap, with valid tags and UTF-8 text; then a copy of the
// checked image into owned values. Nothing of an image is used before it
// passed the check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/shard_layout.h"

namespace tarnwick {

// A checked image and the position of its root record (its last 152 bytes).
struct ShardRoot {
    std::string_view image;
    std::size_t at = 0;
};

// Locates the root and checks the image; none when the image is shorter than
// a root, its length is not a multiple of 8, or the check fails. The magic,
// format version and repo are not looked at.
std::optional<ShardRoot> access_shard_root(std::string_view image);

// The structural check of the image below `root_at`.
bool validate_shard(std::string_view image, std::size_t root_at);

std::array<std::uint8_t, 4> shard_root_magic(const ShardRoot& root);
std::uint32_t shard_root_format_version(const ShardRoot& root);

// Copies every field of a checked image into owned values.
GraphShard decode_shard(const ShardRoot& root);

// The repository graph of a checked image, as shard_to_graph makes it of
// decode_shard's answer (its maps reserved and filled in the same order),
// without the lists in between; `properties` stays empty.
RepoGraph decode_shard_graph(const ShardRoot& root);

}  // namespace tarnwick
