#include "resolvers/exact_key_resolvers.h"

#include "resolvers/resolver_index.h"

namespace tarnwick {
namespace {

struct ExactKeyPairing {
    NodeKind consumer_kind;
    std::string_view consumer_prefix;
    NodeKind producer_kind;
    std::string_view producer_prefix;
    EdgeCategory category;
    bool key_ends_at_first_dot = false;  // only the producer's key is cut
};

void pair_by_exact_key(MergedGraph& merged, const NodesByKind& nodes, const ExactKeyPairing& pairing) {
    const QnameIndex consumers =
        index_nodes_by_qname_prefix(nodes, pairing.consumer_kind, pairing.consumer_prefix);
    for_each_prefixed_node(nodes, pairing.producer_kind, pairing.producer_prefix,
                           [&](const SeenNode& producer, std::string_view key) {
        if (pairing.key_ends_at_first_dot) key = key.substr(0, key.find('.'));
        const auto found = consumers.find(key);
        if (found == consumers.end()) return;
        for (const IndexedNode& consumer : found->second) {
            merged.cross_edges.push_back(
                cross_edge(producer.node.id, producer.node.confidence, consumer, pairing.category));
        }
    });
}

}  // namespace

void resolve_grpc(MergedGraph& merged, const NodesByKind& nodes) {
    pair_by_exact_key(merged, nodes, {node_kind::GRPC_SERVICE, "grpc:", node_kind::GRPC_CLIENT, "grpc_client:",
                               edge_category::GRPC_CALLS, true});
}

void resolve_queues(MergedGraph& merged, const NodesByKind& nodes) {
    pair_by_exact_key(merged, nodes, {node_kind::QUEUE_CONSUMER, "queue_consumer:", node_kind::QUEUE_PRODUCER,
                               "queue_producer:", edge_category::QUEUE_FLOWS});
}

void resolve_events(MergedGraph& merged, const NodesByKind& nodes) {
    pair_by_exact_key(merged, nodes, {node_kind::EVENT_HANDLER, "event_handle:", node_kind::EVENT_EMITTER,
                               "event_emit:", edge_category::EVENT_FLOWS});
}

void resolve_cli(MergedGraph& merged, const NodesByKind& nodes) {
    pair_by_exact_key(merged, nodes, {node_kind::CLI_COMMAND, "cli:", node_kind::CLI_INVOCATION, "cli_invoke:",
                               edge_category::CLI_INVOKES});
}

}  // namespace tarnwick
