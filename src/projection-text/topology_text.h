// The call skeleton of the dense text: one line per distinct "source > target"
// among the calls, request-to-handler links and HTTP calls.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/repo_graph.h"
#include "projection-text/scope_aliases.h"

namespace tarnwick {

bool is_topology_category(EdgeCategory category);
bool is_entry_point_kind(NodeKind kind);

// Appends the line of one edge to `out` and returns true, or appends nothing
// and returns false when its source has no qualified name in `source_graph`.
bool append_edge_line(std::string& out, std::span<const RepoGraph* const> graphs,
                      const RepoGraph& source_graph, const Edge& edge,
                      const ScopeAliasIndex& aliases);

// The line of one edge, or none.
std::optional<std::string> render_edge_line(std::span<const RepoGraph* const> graphs,
                                            const RepoGraph& source_graph, const Edge& edge,
                                            const ScopeAliasIndex& aliases);

// Topology lines kept in one text: `lines` view into `arena`, so a large
// graph costs no allocation per line.
struct TopologyLines {
    std::string arena;
    std::vector<std::string_view> lines;
};

// Every topology line of the graphs and cross edges, sorted bytewise, each
// distinct line once.
TopologyLines collect_topology(std::span<const RepoGraph* const> graphs,
                               std::span<const Edge> cross_edges, const ScopeAliasIndex& aliases);
std::vector<std::string> collect_topology_lines(std::span<const RepoGraph* const> graphs,
                                                std::span<const Edge> cross_edges,
                                                const ScopeAliasIndex& aliases);

}  // namespace tarnwick
