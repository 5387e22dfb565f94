// What a change to one node reaches and what reaches it, along flow edges
// only (never DEFINES, CONTAINS or IMPORTS), ranked by activation, with the
// set of live code (everything reachable forward from an entry point).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "queries/graph_index.h"
#include "queries/query_results.h"

namespace tarnwick {

struct BlastHit {
    NodeId id = 0;
    std::uint64_t depth = 0;
    double score = 0.0;
    EdgeCategory reason = 0;
};

// Membership by dense number (index.ids order).
std::vector<bool> live_dense_set(const MergedGraph& graph, const GraphIndex& index);
// The live set as sorted ids.
std::vector<NodeId> live_node_set(const MergedGraph& graph, const GraphIndex& index);

// The direction texts blast_radius takes, in the order of their numbers.
inline constexpr std::array<std::string_view, 3> blast_direction_names = {"forward", "backward", "both"};

// direction: 0 forward, 1 backward, 2 both.
std::vector<BlastHit> blast_radius_hits(const GraphIndex& index, NodeId seed, std::uint8_t direction,
                                        std::uint64_t depth);

Result<std::vector<BlastRecord>> blast_radius(const MergedGraph& graph, const GraphIndex& index,
                                              std::string_view qname, std::string_view direction,
                                              std::uint64_t depth, std::optional<std::uint64_t> top_k,
                                              bool live_only);

}  // namespace tarnwick
