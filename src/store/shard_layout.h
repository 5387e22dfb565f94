// The `.gmap` shard: one repository graph (or the cross edges of a merged
// graph) as a single little-endian archive image. Every variable-sized piece
// is written before the record that points at it and the fixed 152-byte root
// record ends the file, so a reader finds the root at a fixed distance from
// the end and can check the whole image in one forward pass.
//
// Stored vectors taken from hash maps are sorted by key, so the bytes never
// depend on map iteration order and equal graphs give equal files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/repo_graph.h"
#include "store/store_error.h"

namespace tarnwick {

inline constexpr std::array<std::uint8_t, 4> shard_magic = {0x47, 0x4D, 0x41, 0x50};  // "GMAP"
inline constexpr std::uint32_t format_version = 1;
inline constexpr std::size_t shard_root_size = 152;
// Strings must be shorter than this (the length word holds 30 bits).
inline constexpr std::size_t max_shard_string = std::size_t{1} << 30;
// Relative offsets are signed 32-bit, so no image may reach 2 GiB.
inline constexpr std::size_t max_shard_image = 0x7FFFFFFF;

// Written empty and never read; kept so the layout stays as readers expect.
struct ReservedEntry {
    std::uint32_t value = 0;
    std::string text;
    bool operator==(const ReservedEntry&) const = default;
};

using NamedIds = std::vector<std::pair<std::string, NodeId>>;

struct GraphShard {
    std::array<std::uint8_t, 4> magic = shard_magic;
    std::uint32_t format_version = tarnwick::format_version;
    std::string domain = "code";
    std::vector<ReservedEntry> reserved1;
    std::vector<ReservedEntry> reserved2;
    std::vector<ReservedEntry> reserved3;
    RepoId repo = 0;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<std::pair<NodeId, std::string>> names;
    std::vector<std::pair<NodeId, std::string>> qnames;
    std::vector<std::pair<NodeId, NodeKind>> kinds;
    std::vector<std::pair<NodeId, NodeId>> parents;  // (child, parent)
    std::vector<std::pair<NodeId, std::vector<NodeId>>> children;
    NamedIds module_index;
    std::vector<std::pair<NodeId, NamedIds>> module_members;
    std::vector<std::pair<NodeId, NamedIds>> class_methods;
    std::vector<std::pair<NodeId, NamedIds>> imported_names;
    UnlinkedCalls unresolved_calls;
    std::vector<UnresolvedRef> unresolved_refs;
    bool operator==(const GraphShard&) const = default;
};

// The shard of one repository graph; `properties` is not stored.
GraphShard graph_to_shard(const RepoGraph& graph);

// The shard holding only the cross edges; its repo is content_hash("cross_stack").
GraphShard cross_shard(const std::vector<Edge>& cross_edges);

// Receives an image front to back, one piece at a time; a failure stops the
// encoding from sending more and is the encoding's result.
using ImageSink = std::function<Result<Unit, StoreError>(std::string_view piece)>;

// The most bytes one piece holds: the encoder's buffer, so that an image is
// never held in memory whole.
inline constexpr std::size_t shard_piece_size = std::size_t{1} << 20;

// Sends the whole file content to `sink` and returns its size. Fails with
// StoreArchiveError for anything a reader would refuse: text that is not
// UTF-8, a string of 2^30 bytes or more, a confidence outside the three
// values, or an image of 2 GiB or more. The sink may then have seen a prefix
// of the image, which the caller must discard; it sees nothing more once the
// refusal is known.
Result<std::size_t, StoreError> stream_shard(const GraphShard& shard, const ImageSink& sink);

// stream_shard(graph_to_shard(graph), sink), byte for byte, without copying
// the graph's nodes, edges and texts into a shard first.
Result<std::size_t, StoreError> stream_graph(const RepoGraph& graph, const ImageSink& sink);

// The same images as one string each, for callers that want the bytes.
Result<std::string, StoreError> encode_shard(const GraphShard& shard);
Result<std::string, StoreError> encode_graph(const RepoGraph& graph);

}  // namespace tarnwick
