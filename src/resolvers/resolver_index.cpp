/*
 * Builds the per-kind node lists that every resolver of a build shares, and the index of one
 * side's nodes by the text after a prefix.
 */
#include "resolvers/resolver_index.h"

namespace tarnwick {

NodesByKind nodes_by_kind(const MergedGraph& merged) {
    NodesByKind nodes;
    for (const RepoGraph& graph : merged.graphs) {
        for (const Node& node : graph.nodes) {
            const auto kind = graph.nav.kinds.find(node.id);
            // Nodes without a kind in their own graph's nav are left out entirely; nodes with a
            // kind but no qname are kept with a null qname, which the visitors skip.
            if (kind == graph.nav.kinds.end()) continue;
            const auto qname = graph.nav.qnames.find(node.id);
            nodes[kind->second].push_back(
                KindedNode{&graph, &node, qname == graph.nav.qnames.end() ? nullptr : &qname->second});
        }
    }
    return nodes;
}

QnameIndex index_nodes_by_qname_prefix(const NodesByKind& nodes, NodeKind kind,
                                       std::string_view prefix) {
    QnameIndex index;
    for_each_prefixed_node(nodes, kind, prefix, [&](const SeenNode& seen, std::string_view key) {
        index[key].push_back(IndexedNode{seen.node.id, seen.node.confidence});
    });
    return index;
}

}  // namespace tarnwick
