/*
 * Indexes nodes of one kind by the qualified-name text after prefix, keeping each node's id and
 * confidence in visiting order.
 */
#include "graph/resolver_index.h"

namespace tarnwick {

QnameIndex index_nodes_by_qname_prefix(const MergedGraph& merged, NodeKind kind,
                                       std::string_view prefix) {
    QnameIndex index;
    for_each_prefixed_node(merged, kind, prefix, [&](const SeenNode& seen, std::string_view key) {
        index[key].push_back(IndexedNode{seen.node.id, seen.node.confidence});
    });
    return index;
}

}  // namespace tarnwick
