// From a typed name or an id to a node, and from a node to its place in the
// source tree. Read-only over one merged graph and its index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "queries/graph_index.h"
#include "queries/query_results.h"

namespace tarnwick {

// Exact byte match on a short / qualified name; several matches are decided
// by pick_highest_degree.
std::optional<NodeId> find_node_by_name(const MergedGraph& graph, const GraphIndex& index,
                                        std::string_view name);
std::optional<NodeId> find_node_by_qname(const MergedGraph& graph, const GraphIndex& index,
                                         std::string_view qname);

// The id with the most edges, ties to the smaller id; one id is returned
// without looking at degrees.
std::optional<NodeId> pick_highest_degree(const GraphIndex& index, std::span<const NodeId> ids);
std::uint64_t node_degree(const GraphIndex& index, NodeId id);

// Ids whose qualified name contains `pattern`, ascending; an id named by two
// graphs is listed twice.
std::vector<NodeId> find_nodes_by_qname(const MergedGraph& graph, std::string_view pattern);

// Qualified name first, then short name; else "no node with qname/name `{}`".
Result<NodeId> find_node_by_qname_or_name(const MergedGraph& graph, const GraphIndex& index,
                                          std::string_view text);

// The graph itself is not read: the index holds every location member.
NodeLocation locate_node(const MergedGraph& graph, const GraphIndex& index, NodeId id);

// The same members as views into the index, for a node the index numbers.
struct LocatedView {
    std::string_view name;
    std::string_view qname;
    std::string_view kind;
    std::optional<std::string_view> file;
    std::optional<std::int64_t> line;
};
LocatedView locate_dense(const GraphIndex& index, Dense d);

// Outgoing edges of an id as (to, category), in graph-wide edge order.
std::vector<std::pair<NodeId, EdgeCategory>> neighbours(const MergedGraph& graph, NodeId id);

// Cells of the first node with the id as (cell type, payload text); Bytes
// payloads give an empty text.
std::vector<std::pair<CellType, std::string>> node_cells(const MergedGraph& graph, NodeId id);

}  // namespace tarnwick
