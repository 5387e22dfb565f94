// What every cross-stack resolver shares: which nodes take part, the index of
// one side's nodes by the rest of their qualified names, and how a new cross
// edge is made.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/tarnwick.h"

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
    const Tarnwick& graph;
    const Node& node;
    std::string_view qname;
};

// Calls visit(SeenNode) for every node of the kind, graph by graph in graph
// order, and in nodes order within a graph.
template <typename Visit>
void for_each_node_of_kind(const MergedGraph& merged, NodeKind kind, Visit&& visit) {
    for (const Tarnwick& graph : merged.graphs) {
        for (const Node& node : graph.nodes) {
            const auto found_kind = graph.nav.kinds.find(node.id);
            if (found_kind == graph.nav.kinds.end() || found_kind->second != kind) continue;
            const auto qname = graph.nav.qnames.find(node.id);
            if (qname == graph.nav.qnames.end()) continue;
            visit(SeenNode{graph, node, qname->second});
        }
    }
}

// The same, for the nodes of the kind whose qualified name begins with
// prefix; visit(SeenNode, key) gets the rest of the name as key.
template <typename Visit>
void for_each_prefixed_node(const MergedGraph& merged, NodeKind kind, std::string_view prefix,
                            Visit&& visit) {
    for_each_node_of_kind(merged, kind, [&](const SeenNode& seen) {
        if (seen.qname.starts_with(prefix)) visit(seen, seen.qname.substr(prefix.size()));
    });
}

// Every node of the kind whose qualified name begins with prefix, under the
// rest of its name.
QnameIndex index_nodes_by_qname_prefix(const MergedGraph& merged, NodeKind kind,
                                       std::string_view prefix);

// The edge between two ends, as weak as the weaker of them.
inline Edge cross_edge(NodeId from, Confidence from_confidence, const IndexedNode& to,
                       EdgeCategory category) {
    return Edge{from, to.id, category, weaker(from_confidence, to.confidence)};
}

}  // namespace tarnwick
