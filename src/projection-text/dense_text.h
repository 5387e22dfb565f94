// The dense sigil text of a graph: legend, scope aliases, shared defaults,
// call topology and one block per named node with its cells.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/repo_graph.h"

namespace tarnwick {

// Title case for the nine structural kinds, the table name otherwise.
std::string_view kind_display_name(NodeKind kind);

// The kind and the confidence held by more than half of all nodes, if any.
struct DenseDefaults {
    std::optional<NodeKind> kind;
    std::optional<Confidence> confidence;
};
DenseDefaults dense_defaults(std::span<const RepoGraph* const> graphs);

// `full` only changes how Text and Json payloads of cells are shown.
std::string render_dense_graphs(std::span<const RepoGraph* const> graphs,
                                std::span<const Edge> cross_edges, bool full);
std::string render_dense(const MergedGraph& graph);
std::string render_dense_full(const MergedGraph& graph);

}  // namespace tarnwick
