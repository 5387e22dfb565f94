/*
 * Tests the resolvers that join nodes by an exact key: the text after a fixed prefix of the
 * qualified name, with both kind and prefix required. Each emitter, producer, client or invocation
 * is paired with every node of the matching kind under the same key, within one graph or across
 * graphs. run collects the new edges, source first, in graph then node order. gRPC clients cut
 * their key at its first dot and prefer services registered under a MODULE of their own graph over
 * bare declarations. Each edge takes the weaker confidence of its two ends.
 */
#include "resolvers/exact_key_resolvers.h"

#include <gtest/gtest.h>

#include "resolvers/resolver_fixture.h"

namespace tarnwick {
namespace {

using namespace resolver_fixture;
using node_kind::CLI_COMMAND;
using node_kind::CLI_INVOCATION;
using node_kind::EVENT_EMITTER;
using node_kind::EVENT_HANDLER;
using node_kind::GRPC_CLIENT;
using node_kind::GRPC_SERVICE;
using node_kind::QUEUE_CONSUMER;
using node_kind::QUEUE_PRODUCER;

TEST(ExactKeyResolvers, PairsInsideOneGraph) {
    MergedGraph m;
    RepoGraph& g = add_graph(m, 1);
    // The key is the text after event_emit: or event_handle:, so emitter 1 meets handler 2, while
    // handler 3's order.shipped has no emitter.
    put(g, 1, EVENT_EMITTER, "event_emit:order.paid");
    put(g, 2, EVENT_HANDLER, "event_handle:order.paid");
    put(g, 3, EVENT_HANDLER, "event_handle:order.shipped");
    EXPECT_EQ(run(m, resolve_events), (std::vector{edge(1, 2, edge_category::EVENT_FLOWS)}));
}

TEST(ExactKeyResolvers, EveryHandlerUnderTheKeyInGraphOrder) {
    MergedGraph m;
    put(add_graph(m, 1), 1, EVENT_EMITTER, "event_emit:order.paid");
    put(m.graphs[0], 2, EVENT_EMITTER, "event_emit:nobody.listens");
    put(add_graph(m, 2), 20, EVENT_HANDLER, "event_handle:order.paid");
    put(add_graph(m, 3), 30, EVENT_HANDLER, "event_handle:order.paid");
    put(m.graphs[2], 31, EVENT_HANDLER, "event_handle:order.paid");
    put(m.graphs[2], 32, EVENT_EMITTER, "event_emit:order.paid");
    // Emitter 1 of the first graph pairs with handlers 20, 30 and 31 in graph order. Emitter 32
    // then pairs with the same three, including the two in its own graph. Emitter 2's key has no
    // handler.
    EXPECT_EQ(run(m, resolve_events), (std::vector{
                                          edge(1, 20, edge_category::EVENT_FLOWS),
                                          edge(1, 30, edge_category::EVENT_FLOWS),
                                          edge(1, 31, edge_category::EVENT_FLOWS),
                                          edge(32, 20, edge_category::EVENT_FLOWS),
                                          edge(32, 30, edge_category::EVENT_FLOWS),
                                          edge(32, 31, edge_category::EVENT_FLOWS),
                                      }));
}

TEST(ExactKeyResolvers, KeysAreExactBytes) {
    MergedGraph m;
    RepoGraph& g = add_graph(m, 1);
    put(g, 1, QUEUE_PRODUCER, "queue_producer:Orders");
    put(g, 2, QUEUE_PRODUCER, "queue_producer: orders");
    put(g, 3, QUEUE_CONSUMER, "queue_consumer:orders");
    put(g, 4, QUEUE_PRODUCER, "queue_producer:orders");
    // Orders differs in case and " orders" has a leading space, so only producer 4 meets consumer
    // 3.
    EXPECT_EQ(run(m, resolve_queues), (std::vector{edge(4, 3, edge_category::QUEUE_FLOWS)}));
}

TEST(ExactKeyResolvers, GrpcClientKeyEndsAtItsFirstDot) {
    MergedGraph m;
    RepoGraph& g = add_graph(m, 1);
    put(g, 1, GRPC_SERVICE, "grpc:UserService");
    put(g, 2, GRPC_SERVICE, "grpc:billing");
    put(g, 3, GRPC_SERVICE, "grpc:billing.UserService");  // never cut: no client key holds a dot
    put(g, 4, GRPC_SERVICE, "grpc:");
    put(g, 10, GRPC_CLIENT, "grpc_client:UserService");
    put(g, 11, GRPC_CLIENT, "grpc_client:billing.UserService");
    put(g, 12, GRPC_CLIENT, "grpc_client:");
    put(g, 13, GRPC_CLIENT, "grpc_client:.Get");
    // Client 11 cuts billing.UserService to billing and reaches 2. Client 13's key before its dot
    // is empty, so like the empty key of 12 it reaches node 4's grpc:.
    EXPECT_EQ(run(m, resolve_grpc), (std::vector{
                                        edge(10, 1, edge_category::GRPC_CALLS),
                                        edge(11, 2, edge_category::GRPC_CALLS),
                                        edge(12, 4, edge_category::GRPC_CALLS),
                                        edge(13, 4, edge_category::GRPC_CALLS),
                                    }));
}

// A service node of a .proto file: under the file's id, which no parser made
// a node of.
NodeId declare(RepoGraph& graph, NodeId id, const std::string& qname, NodeId proto_file) {
    // The parent link is written both ways, and proto_file gets no kind, so the service counts as
    // declared only.
    put(graph, id, GRPC_SERVICE, qname);
    graph.nav.parents[id] = proto_file;
    graph.nav.children[proto_file].push_back(id);
    return id;
}

// A service node of a code file that registers its implementation: under the
// file's MODULE.
NodeId implement(RepoGraph& graph, NodeId id, const std::string& qname, NodeId module) {
    put(graph, id, GRPC_SERVICE, qname);
    // Giving the parent the MODULE kind in this same graph is what makes the service count as
    // implemented in the tests below.
    graph.nav.kinds[module] = node_kind::MODULE;
    graph.nav.parents[id] = module;
    graph.nav.children[module].push_back(id);
    return id;
}

TEST(ExactKeyResolvers, GrpcClientsReachTheRepositoriesThatImplementTheService) {
    // ads ships the whole .proto and implements AdService; cart implements
    // CartService beside its own .proto; catalog implements
    // ProductCatalogService without one; web calls all three and a service
    // nobody implements.
    MergedGraph m;
    RepoGraph& ads = add_graph(m, 1);
    declare(ads, 10, "grpc:CartService", 900);
    declare(ads, 11, "grpc:ProductCatalogService", 900);
    declare(ads, 12, "grpc:EmailService", 900);
    implement(ads, 13, "grpc:AdService", 901);
    RepoGraph& cart = add_graph(m, 2);
    implement(cart, 20, "grpc:CartService", 902);
    implement(add_graph(m, 3), 30, "grpc:ProductCatalogService", 903);
    RepoGraph& web = add_graph(m, 4);
    put(web, 40, GRPC_CLIENT, "grpc_client:CartService");
    put(web, 41, GRPC_CLIENT, "grpc_client:ProductCatalogService.ListProducts");
    put(web, 42, GRPC_CLIENT, "grpc_client:EmailService");
    put(web, 43, GRPC_CLIENT, "grpc_client:AdService");
    // CartService and ProductCatalogService are declared in ads but implemented in cart and
    // catalog, so clients 40 and 41 reach only implementations 20 and 30. EmailService has no
    // implementation, so 42 reaches its declaration 12. AdService is implemented in ads itself.
    EXPECT_EQ(run(m, resolve_grpc), (std::vector{
                                        edge(40, 20, edge_category::GRPC_CALLS),
                                        edge(41, 30, edge_category::GRPC_CALLS),
                                        edge(42, 12, edge_category::GRPC_CALLS),  // declared only: as before
                                        edge(43, 13, edge_category::GRPC_CALLS),
                                    }));
}

TEST(ExactKeyResolvers, WithoutImplementationsGrpcClientsReachEveryDeclaration) {
    MergedGraph m;
    declare(add_graph(m, 1), 10, "grpc:CartService", 900);
    declare(add_graph(m, 2), 20, "grpc:CartService", 901);
    RepoGraph& web = add_graph(m, 3);
    put(web, 30, GRPC_CLIENT, "grpc_client:CartService");
    // A service under a node of another kind, or under a module of another
    // graph, is no implementation either.
    RepoGraph& other = add_graph(m, 4);
    put(other, 40, GRPC_SERVICE, "grpc:CartService");
    other.nav.kinds[904] = node_kind::CLASS;
    other.nav.parents[40] = 904;
    RepoGraph& split = add_graph(m, 5);
    put(split, 50, GRPC_SERVICE, "grpc:CartService");
    split.nav.parents[50] = 902;
    // m.graphs[3] is other, so node 902's MODULE kind sits in a graph other than split, where
    // service 50's parent link lives.
    m.graphs[3].nav.kinds[902] = node_kind::MODULE;
    // With no implementation anywhere, the client reaches all four services in graph order.
    EXPECT_EQ(run(m, resolve_grpc), (std::vector{
                                        edge(30, 10, edge_category::GRPC_CALLS),
                                        edge(30, 20, edge_category::GRPC_CALLS),
                                        edge(30, 40, edge_category::GRPC_CALLS),
                                        edge(30, 50, edge_category::GRPC_CALLS),
                                    }));
}

TEST(ExactKeyResolvers, OnlyNodesWithTheKindAndPrefixTakePart) {
    MergedGraph m;
    RepoGraph& g = add_graph(m, 1);
    put(g, 1, CLI_COMMAND, "cli:");
    put(g, 2, CLI_COMMAND, "cli:migrate");
    put(g, 3, CLI_INVOCATION, "cli_invoke:");
    put(g, 4, CLI_INVOCATION, "invoke:migrate");               // prefix missing
    put(g, 5, node_kind::FUNCTION, "cli_invoke:migrate");       // wrong kind
    put(g, 6, CLI_COMMAND, "command:migrate");
    g.nodes.push_back(Node{7, 1, Confidence::Strong, {}});      // no nav entry at all
    g.nodes.push_back(Node{8, 1, Confidence::Strong, {}});
    g.nav.kinds[8] = CLI_INVOCATION;                            // kind without a qualified name
    // Only nodes 3 and 1 carry both the right kind and the right prefix; their empty keys are
    // equal, so they pair.
    EXPECT_EQ(run(m, resolve_cli), (std::vector{edge(3, 1, edge_category::CLI_INVOKES)}));
}

TEST(ExactKeyResolvers, TheWeakerEndDecidesTheConfidence) {
    using enum Confidence;
    const struct {
        Confidence producer, consumer, edge;
    } cases[] = {{Strong, Strong, Strong}, {Strong, Medium, Medium}, {Medium, Strong, Medium},
                 {Weak, Strong, Weak},     {Medium, Weak, Weak},     {Weak, Weak, Weak}};
    // The edge takes the lower of the two confidences, with Weak below Medium below Strong.
    for (const auto& c : cases) {
        MergedGraph m;
        // put's last argument sets the node's confidence.
        put(add_graph(m, 1), 1, QUEUE_PRODUCER, "queue_producer:q", c.producer);
        put(add_graph(m, 2), 2, QUEUE_CONSUMER, "queue_consumer:q", c.consumer);
        EXPECT_EQ(run(m, resolve_queues), (std::vector{edge(1, 2, edge_category::QUEUE_FLOWS, c.edge)}));
    }
}

}  // namespace
}  // namespace tarnwick
