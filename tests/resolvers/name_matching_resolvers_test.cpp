/*
 * Tests the two resolvers that link by a looser name match. GraphQL operations reach resolvers by
 * case-insensitive containment, and websocket clients reach handlers by suffix, with wildcard
 * names. Hand-picked cases fix each rule. A randomized test then compares both resolvers with a
 * plain loop that tries every client against every server name. Names are read from each graph's
 * nav with the kind's prefix stripped, so a node takes part only when both its kind and its prefix
 * fit.
 */
#include "resolvers/name_matching_resolvers.h"

#include <gtest/gtest.h>

#include <random>

#include "resolvers/resolver_fixture.h"
#include "resolvers/resolver_index.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

using namespace resolver_fixture;
using node_kind::GRAPHQL_OPERATION;
using node_kind::GRAPHQL_RESOLVER;
using node_kind::WS_CLIENT;
using node_kind::WS_HANDLER;

// Which of the server names (ids 1, 2, ...) one client name reaches.
std::vector<NodeId> reached(NodeKind server_kind, std::string_view server_prefix,
                            const std::vector<std::string>& servers, NodeKind client_kind,
                            const std::string& client, void (*resolver)(MergedGraph&, const NodesByKind&)) {
    // Servers go into repository 1 with ids from 1 and the client into repository 2 as id 100.
    // Sorting the edges makes the result list the reached server ids in ascending order, and every
    // edge must start at the client.
    MergedGraph m;
    RepoGraph& g = add_graph(m, 1);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        put(g, i + 1, server_kind, std::string(server_prefix) + servers[i]);
    }
    put(add_graph(m, 2), 100, client_kind, client);
    std::vector<NodeId> ids;
    for (const Edge& e : sorted(run(m, resolver))) {
        EXPECT_EQ(e.from, 100u);
        ids.push_back(e.to);
    }
    return ids;
}

// Both names are lower-cased in full, and an edge is made when either contains the other. So
// "GetUser" reaches user, getUser and getUserById, while an empty operation reaches every
// resolver. A node named with graphql: rather than graphql_op: is not an operation.
TEST(ResolveGraphql, ContainmentEitherWayIgnoringCase) {
    const std::vector<std::string> resolvers{"user", "getUser", "getUserById", "order_list", "Orders"};
    const struct {
        std::string operation;
        std::vector<NodeId> reached;
    } cases[] = {
        {"graphql_op:GetUser", {1, 2, 3}},
        {"graphql_op:Orders", {5}},  // not order_list: neither contains the other
        {"graphql_op:ORDER", {4, 5}},
        {"graphql_op:", {1, 2, 3, 4, 5}},
        {"graphql_op:user", {1, 2, 3}},  // equal and contained: still one edge each
        {"graphql_op:listOrdersOfUser", {1, 5}},
        {"graphql_op:nothing", {}},
        {"graphql:GetUser", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reached(GRAPHQL_RESOLVER, "graphql_resolver:", resolvers, GRAPHQL_OPERATION, c.operation,
                          resolve_graphql),
                  c.reached)
            << c.operation;
    }
    // An empty resolver name is reached by every operation.
    EXPECT_EQ(reached(GRAPHQL_RESOLVER, "graphql_resolver:", {"", "user"}, GRAPHQL_OPERATION, "graphql_op:x",
                      resolve_graphql),
              (std::vector<NodeId>{1}));
    // Lower-casing beyond ASCII: "getÜSER" lower-cased contains "üser".
    EXPECT_EQ(reached(GRAPHQL_RESOLVER, "graphql_resolver:", {"\xc3\xbcser"}, GRAPHQL_OPERATION,
                      "graphql_op:get\xc3\x9cSER", resolve_graphql),
              (std::vector<NodeId>{1}));
}

// Slashes at both ends are trimmed and case is ignored. A client then reaches a handler when
// either text ends with the other, counted in characters. A client named ws, or a handler named ws
// or default, matches anything. A client that trims to empty text is matched by every handler.
TEST(ResolveWebsockets, SuffixesAndWildcards) {
    const struct {
        std::vector<std::string> handlers;
        std::string client;
        std::vector<NodeId> reached;
    } cases[] = {
        {{"chat"}, "ws_client:/chat/", {1}},
        {{"/chat"}, "ws_client:/api/chat", {1}},
        {{"chat"}, "ws_client:groupchat", {1}},  // characters, not segments
        {{"chat"}, "ws_client:CHAT", {1}},
        {{"/api/chat"}, "ws_client:chat", {1}},  // the handler ends with the client
        {{"/notifications"}, "ws_client:/notify", {}},
        {{"chat", "/notifications", "x"}, "ws_client:ws", {1, 2, 3}},
        {{"chat", "/notifications", "x"}, "ws_client:/WS/", {1, 2, 3}},
        {{"chat", "/notifications", "x"}, "ws_client:", {1, 2, 3}},
        {{"chat", "/notifications", "x"}, "ws_client://", {1, 2, 3}},
        {{"default", "ws", "Default/", "chat"}, "ws_client:/other", {1, 2, 3}},
        {{"", "chat"}, "ws_client:/other", {1}},  // every text ends with the empty text
        {{"chat", "/chat/", "CHAT"}, "ws_client:chat", {1, 2, 3}},  // one text, three keys
        {{"wss"}, "ws_client:s", {1}},
        {{"chat"}, "ws:chat", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reached(WS_HANDLER, "ws:", c.handlers, WS_CLIENT, c.client, resolve_websockets), c.reached)
            << c.client;
    }
}

// Edges are made per handler, not per distinct key: both ws:chat handlers get their own edge with
// their own confidence weakened by the client's. Client 4 matches handler 3 by several rules yet
// gets one edge. All nodes share a graph, and these edges are still made.
TEST(ResolveWebsockets, EdgesPerKeyAndPerHandler) {
    MergedGraph m;
    RepoGraph& g = add_graph(m, 1);
    put(g, 1, WS_HANDLER, "ws:chat", Confidence::Medium);
    put(g, 2, WS_HANDLER, "ws:chat", Confidence::Weak);  // a second handler under the same key
    put(g, 3, WS_HANDLER, "ws:ws");
    put(g, 4, WS_CLIENT, "ws_client:ws");  // matches "ws" as equal, suffix and both wildcards
    put(g, 5, WS_CLIENT, "ws_client:/room/chat");
    EXPECT_EQ(sorted(run(m, resolve_websockets)), (std::vector{
                                                      edge(4, 1, edge_category::WS_CONNECTS, Confidence::Medium),
                                                      edge(4, 2, edge_category::WS_CONNECTS, Confidence::Weak),
                                                      edge(4, 3, edge_category::WS_CONNECTS),
                                                      edge(5, 1, edge_category::WS_CONNECTS, Confidence::Medium),
                                                      edge(5, 2, edge_category::WS_CONNECTS, Confidence::Weak),
                                                      edge(5, 3, edge_category::WS_CONNECTS),
                                                  }));
}

// The rules written as the plain loop over every (client, distinct key) pair.
std::string trim_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

bool websocket_match(std::string_view client_key, std::string_view handler_key) {
    const std::string c = to_lower_full(trim_slashes(client_key));
    const std::string h = to_lower_full(trim_slashes(handler_key));
    // Trimming comes before the wildcard tests, so a client written "/WS/" counts as ws and a
    // handler "Default/" as default.
    return c == h || c.ends_with(h) || h.ends_with(c) || c == "ws" || h == "default" || h == "ws";
}

bool graphql_match(std::string_view operation_key, std::string_view resolver_key) {
    const std::string o = to_lower_full(operation_key);
    const std::string r = to_lower_full(resolver_key);
    // An empty key is found inside any text, so an empty operation or resolver name matches
    // everything.
    return o == r || o.find(r) != std::string::npos || r.find(o) != std::string::npos;
}

std::vector<Edge> simple_pairing(const MergedGraph& m, NodeKind server_kind, std::string_view server_prefix,
                                 NodeKind client_kind, std::string_view client_prefix, EdgeCategory category,
                                 bool (*match)(std::string_view, std::string_view)) {
    // Every server of the kind in every graph is kept with its key after the prefix, duplicate
    // keys included. Each client is then tried against each server, with no check on repository or
    // graph.
    std::vector<std::pair<std::string, IndexedNode>> servers;
    for (const RepoGraph& g : m.graphs) {
        for (const Node& n : g.nodes) {
            const std::string& q = g.nav.qnames.at(n.id);
            if (g.nav.kinds.at(n.id) == server_kind && q.starts_with(server_prefix)) {
                servers.emplace_back(q.substr(server_prefix.size()), IndexedNode{n.id, n.confidence});
            }
        }
    }
    std::vector<Edge> edges;
    for (const RepoGraph& g : m.graphs) {
        for (const Node& n : g.nodes) {
            const std::string& q = g.nav.qnames.at(n.id);
            if (g.nav.kinds.at(n.id) != client_kind || !q.starts_with(client_prefix)) continue;
            for (const auto& [key, server] : servers) {
                if (match(q.substr(client_prefix.size()), key)) {
                    // The confidence is the weaker of client and server, the value both resolvers
                    // are expected to give.
                    edges.push_back(edge(n.id, server.id, category, weaker(n.confidence, server.confidence)));
                }
            }
        }
    }
    return edges;
}

// Random names from a few pieces, so that equal texts, suffixes, containment,
// case differences, slashes and the wildcard names all occur often.
std::string random_name(std::mt19937& rng) {
    // The pieces make equal names, suffixes, containment, case pairs, slashes and the wildcard
    // names frequent. The non-ASCII pieces exercise lower-casing beyond ASCII.
    static const std::vector<std::string> pieces{"/", "a", "B", "ab", "ws", "WS", "default", "chat", "Chat",
                                                 "\xc3\x84", "\xc3\xa4", "x/"};
    std::string name;
    // Zero to three pieces, so empty names occur too.
    const int count = static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) name += pieces[rng() % pieces.size()];
    return name;
}

TEST(NameMatchingResolvers, SameEdgesAsThePlainLoop) {
    // The fixed seed keeps the 300 rounds repeatable. Each round builds three repository graphs of
    // up to eleven nodes with random kinds, names and confidences, and ids stay unique across
    // graphs.
    std::mt19937 rng(29);
    for (int round = 0; round < 300; ++round) {
        MergedGraph m;
        NodeId next = 1;
        for (int r = 0; r < 3; ++r) {
            RepoGraph& g = add_graph(m, static_cast<RepoId>(r + 1));
            const int nodes = static_cast<int>(rng() % 12);
            for (int i = 0; i < nodes; ++i) {
                const auto confidence = static_cast<Confidence>(rng() % 3);
                switch (rng() % 4) {
                    case 0: put(g, next++, WS_HANDLER, "ws:" + random_name(rng), confidence); break;
                    case 1: put(g, next++, WS_CLIENT, "ws_client:" + random_name(rng), confidence); break;
                    case 2: put(g, next++, GRAPHQL_RESOLVER, "graphql_resolver:" + random_name(rng), confidence); break;
                    default: put(g, next++, GRAPHQL_OPERATION, "graphql_op:" + random_name(rng), confidence); break;
                }
            }
        }
        // Both sides are sorted, so the edges and their counts must agree but their order need
        // not.
        EXPECT_EQ(sorted(run(m, resolve_websockets)),
                  sorted(simple_pairing(m, WS_HANDLER, "ws:", WS_CLIENT, "ws_client:", edge_category::WS_CONNECTS,
                                        websocket_match)));
        EXPECT_EQ(sorted(run(m, resolve_graphql)),
                  sorted(simple_pairing(m, GRAPHQL_RESOLVER, "graphql_resolver:", GRAPHQL_OPERATION, "graphql_op:",
                                        edge_category::GRAPHQL_CALLS, graphql_match)));
    }
}

}  // namespace
}  // namespace tarnwick
