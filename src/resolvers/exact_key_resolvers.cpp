/*
 * Turns producer and consumer nodes into cross edges when the text after their kind's fixed prefix
 * is identical. Queues, events and CLI commands share one routine. That routine indexes the
 * consumer side by key, walks the producers in graph order and appends one edge to every consumer
 * under the same key. gRPC builds its own per-name table of services, recording separately the
 * ones whose nav parent is a MODULE. It sends each client to those implemented services when there
 * are any.
 */
#include "resolvers/exact_key_resolvers.h"

#include <unordered_map>
#include <vector>

#include "resolvers/resolver_index.h"

namespace tarnwick {
namespace {

// Names the node kind and qname prefix of each side and the category of the edges made; every edge
// points from producer to consumer.
struct ExactKeyPairing {
    NodeKind consumer_kind;
    std::string_view consumer_prefix;
    NodeKind producer_kind;
    std::string_view producer_prefix;
    EdgeCategory category;
};

// A key shared by several consumers gives one edge per consumer, so a producer keyed "orders" and
// two "queue_consumer:orders" nodes in different repositories yield two edges. A producer whose
// key no consumer carries yields none.
void pair_by_exact_key(MergedGraph& merged, const NodesByKind& nodes, const ExactKeyPairing& pairing) {
    const QnameIndex consumers =
        index_nodes_by_qname_prefix(nodes, pairing.consumer_kind, pairing.consumer_prefix);
    for_each_prefixed_node(nodes, pairing.producer_kind, pairing.producer_prefix,
                           [&](const SeenNode& producer, std::string_view key) {
        const auto found = consumers.find(key);
        if (found == consumers.end()) return;
        for (const IndexedNode& consumer : found->second) {
            merged.cross_edges.push_back(
                cross_edge(producer.node.id, producer.node.confidence, consumer, pairing.category));
        }
    });
}

// The services of one name: every repository's node, and whether some
// repository implements the service.
struct ServicesOfName {
    // declared holds every service of the name in visiting order; implemented is the subset that
    // implemented_in_code accepts, kept in the same order.
    std::vector<IndexedNode> declared;
    std::vector<IndexedNode> implemented;
};

}  // namespace

// A service with no nav parent counts as not implemented, and so does one whose parent has no
// known kind.
bool implemented_in_code(const RepoGraph& graph, NodeId service) {
    const auto parent = graph.nav.parents.find(service);
    if (parent == graph.nav.parents.end()) return false;
    const auto kind = graph.nav.kinds.find(parent->second);
    return kind != graph.nav.kinds.end() && kind->second == node_kind::MODULE;
}

void resolve_grpc(MergedGraph& merged, const NodesByKind& nodes) {
    std::unordered_map<std::string_view, ServicesOfName> services;
    for_each_prefixed_node(nodes, node_kind::GRPC_SERVICE, "grpc:", [&](const SeenNode& seen, std::string_view key) {
        ServicesOfName& named = services[key];
        const IndexedNode service{seen.node.id, seen.node.confidence};
        named.declared.push_back(service);
        if (implemented_in_code(seen.graph, seen.node.id)) named.implemented.push_back(service);
    });
    for_each_prefixed_node(nodes, node_kind::GRPC_CLIENT, "grpc_client:", [&](const SeenNode& client, std::string_view key) {
        // A client names its service first: the rest of its key is a method.
        const auto found = services.find(key.substr(0, key.find('.')));
        if (found == services.end()) return;
        // Copies of a .proto in repositories that implement other services
        // declare it too: where some repository implements it, that is
        // where calls go.
        const ServicesOfName& named = found->second;
        const std::vector<IndexedNode>& targets = named.implemented.empty() ? named.declared : named.implemented;
        for (const IndexedNode& service : targets) {
            merged.cross_edges.push_back(
                cross_edge(client.node.id, client.node.confidence, service, edge_category::GRPC_CALLS));
        }
    });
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
