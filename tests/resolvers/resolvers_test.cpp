/*
 * Checks that resolve_cross_stack runs each of the thirteen cross-repository resolvers exactly
 * once. Each node pair, one in repository 1 and one in repository 2, is built to be linked by one
 * resolver only. A skipped resolver therefore leaves its edge out, and a resolver run twice adds a
 * second copy to the sorted comparison.
 */
#include "resolvers/resolvers.h"

#include <gtest/gtest.h>

#include "resolvers/resolver_fixture.h"

namespace tarnwick {
namespace {

using namespace resolver_fixture;

TEST(ResolveCrossStack, RunsAllThirteenOnce) {
    MergedGraph m;
    add_graph(m, 1);
    add_graph(m, 2);
    // The references are taken only after both graphs exist, since add_graph's reference lapses
    // when the next graph is added.
    RepoGraph& a = m.graphs[0];
    RepoGraph& b = m.graphs[1];
    const struct {
        NodeKind from_kind;
        std::string from;
        NodeKind to_kind;
        std::string to;
        EdgeCategory category;
    } pairs[] = {
        {node_kind::ENDPOINT, "endpoint:GET:/x", node_kind::ROUTE, "GET /x", edge_category::HTTP_CALLS},
        {node_kind::GRPC_CLIENT, "grpc_client:S.M", node_kind::GRPC_SERVICE, "grpc:S", edge_category::GRPC_CALLS},
        {node_kind::QUEUE_PRODUCER, "queue_producer:q", node_kind::QUEUE_CONSUMER, "queue_consumer:q",
         edge_category::QUEUE_FLOWS},
        {node_kind::GRAPHQL_OPERATION, "graphql_op:GetUser", node_kind::GRAPHQL_RESOLVER, "graphql_resolver:user",
         edge_category::GRAPHQL_CALLS},
        {node_kind::WS_CLIENT, "ws_client:/chat", node_kind::WS_HANDLER, "ws:chat", edge_category::WS_CONNECTS},
        {node_kind::EVENT_EMITTER, "event_emit:e", node_kind::EVENT_HANDLER, "event_handle:e",
         edge_category::EVENT_FLOWS},
        {node_kind::CLI_INVOCATION, "cli_invoke:c", node_kind::CLI_COMMAND, "cli:c", edge_category::CLI_INVOKES},
        {node_kind::DATA_ENTITY, "data_entity:t", node_kind::DATA_ENTITY, "data_entity:t",
         edge_category::SHARES_DATA_ENTITY},
        {node_kind::CRON_JOB, "cron:x:y", node_kind::CRON_JOB, "cron:x:y", edge_category::SHARES_CRON_SCHEDULE},
        {node_kind::CONFIG_KEY, "config:env:K", node_kind::CONFIG_KEY, "config:env:K", edge_category::SHARES_CONFIG},
        {node_kind::INFRA_RESOURCE, "infra:k:n", node_kind::INFRA_RESOURCE, "infra:k:n",
         edge_category::SHARES_INFRA_REF},
        {node_kind::PACKAGE_DEP, "package:npm:p", node_kind::PACKAGE_DEP, "package:npm:p",
         edge_category::SHARES_DEPENDENCY},
    };
    std::vector<Edge> expected;
    NodeId next = 1;
    // Ids rise by one across the pairs, so each expected edge runs from a node in graph a to the
    // node put right after it in graph b.
    for (const auto& pair : pairs) {
        const NodeId from = put(a, next++, pair.from_kind, pair.from);
        const NodeId to = put(b, next++, pair.to_kind, pair.to);
        expected.push_back(edge(from, to, pair.category));
    }
    // The thirteenth resolver links schema classes: a UserDTO class under a module in each graph
    // gives one SHARES_SCHEMA edge from a to b. The class is tied to its module through
    // nav.children.
    put(a, 100, node_kind::MODULE, "a");
    put(a, 101, node_kind::CLASS, "a::UserDTO");
    a.nav.children[100].push_back(101);
    put(b, 200, node_kind::MODULE, "b");
    put(b, 201, node_kind::CLASS, "b::UserDTO");
    b.nav.children[200].push_back(201);
    expected.push_back(edge(101, 201, edge_category::SHARES_SCHEMA));

    resolve_cross_stack(m);
    EXPECT_EQ(sorted(m.cross_edges), sorted(expected));
}

}  // namespace
}  // namespace tarnwick
