// What every cross-stack resolver shares: which nodes take part, the index of
// one side's nodes by the rest of their qualified names, and how a new cross
// edge is made.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/repo_graph.h"
#include "base/stop_check.h"

namespace tarnwick {

struct IndexedNode {
    NodeId id = 0;
    Confidence confidence = Confidence::Strong;
    bool operator==(const IndexedNode&) const = default;
};

// Key (the text after the prefix) to the nodes carrying it, in visiting
// order. Keys view the graphs' nav texts, so the index must not outlive the
// graphs' nav maps.
using QnameIndex = std::unordered_map<std::string_view, std::vector<IndexedNode>>;

// A node takes part when its own graph's nav knows its kind and its
// qualified name.
struct SeenNode {
    const RepoGraph& graph;
    const Node& node;
    std::string_view qname;
};

// A node whose graph's nav knows its kind; qname is null when the nav has
// no qualified name for it.
struct KindedNode {
    const RepoGraph* graph = nullptr;
    const Node* node = nullptr;
    const std::string* qname = nullptr;
};

// The nodes of every kind, graph by graph in graph order and in nodes order
// within a graph. Built once for all the resolvers of a build, which then
// take the nodes of a kind without looking up every node's kind again; it
// points into the graphs, which the resolvers only read.
using NodesByKind = std::unordered_map<NodeKind, std::vector<KindedNode>>;

NodesByKind nodes_by_kind(const MergedGraph& merged);

// Calls visit(SeenNode) for every node of the kind that has a qualified name,
// graph by graph in graph order, and in nodes order within a graph.
template <typename Visit>
void for_each_node_of_kind(const NodesByKind& nodes, NodeKind kind, Visit&& visit) {
    const auto found = nodes.find(kind);
    if (found == nodes.end()) return;
    for (const KindedNode& kinded : found->second) {
        if (stop_polled()) return;
        if (kinded.qname != nullptr) visit(SeenNode{*kinded.graph, *kinded.node, *kinded.qname});
    }
}

// The same, for the nodes of the kind whose qualified name begins with
// prefix; visit(SeenNode, key) gets the rest of the name as key.
template <typename Visit>
void for_each_prefixed_node(const NodesByKind& nodes, NodeKind kind, std::string_view prefix,
                            Visit&& visit) {
    for_each_node_of_kind(nodes, kind, [&](const SeenNode& seen) {
        if (seen.qname.starts_with(prefix)) visit(seen, seen.qname.substr(prefix.size()));
    });
}

// Every node of the kind whose qualified name begins with prefix, under the
// rest of its name.
QnameIndex index_nodes_by_qname_prefix(const NodesByKind& nodes, NodeKind kind,
                                       std::string_view prefix);

// The edge between two ends, as weak as the weaker of them.
inline Edge cross_edge(NodeId from, Confidence from_confidence, const IndexedNode& to,
                       EdgeCategory category) {
    return Edge{from, to.id, category, weaker(from_confidence, to.confidence)};
}

}  // namespace tarnwick
