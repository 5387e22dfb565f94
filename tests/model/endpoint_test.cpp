#include "model/endpoint.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(UrlPath, Cases) {
    struct Case {
        std::string_view url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"https://api.example.com/api/users?page=2", "/api/users"},
        {"https://api.example.com", "/"},
        {"https://api.example.com?q=1", "/"},  // the query is not looked at without a slash
        {"/items/{id}#top", "/items/{id}"},
        {"/?q=1", "/"},
        {"/a#x?y", "/a"},
        {"  /padded  ", "/padded"},
        {"api/users", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"//cdn/x", "//cdn/x"},
        {"${base}/users", std::nullopt},
        {"${\u2026}/users/${\u2026}?x=1", "/users/${\u2026}"},  // a base held in a variable
        {"${\u2026}users", std::nullopt},
        // "://" after something that is no scheme is not a scheme separator.
        {"/api/proxy?u=http://x/y", "/api/proxy"},
        {"/redirect/http://x/y", "/redirect/http://x/y"},
        {"{base}://x/y", std::nullopt},
        {"svn+ssh://host/repo/path", "/repo/path"},
        {"1http://host/p", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(url_path(c.url), c.path) << c.url;
}

TEST(HttpVerb, LowerCaseClientMethodsOnly) {
    for (const std::string_view verb : {"get", "post", "put", "patch", "delete", "head", "options"}) {
        EXPECT_TRUE(is_http_verb(verb)) << verb;
    }
    // Upper case, other methods, prefixes and extensions are not verbs.
    for (const std::string_view name : {"GET", "Post", "fetch", "request", "ge", "gets", "", "connect"}) {
        EXPECT_FALSE(is_http_verb(name)) << name;
    }
}

TEST(EndpointHit, WorkedPayload) {
    EXPECT_EQ(endpoint_hit_json("GET", "/api/users", "svc.py", 3, 5, Confidence::Strong),
              R"({"method":"GET","path":"/api/users","file":"svc.py","line":3,"col":5,"confidence":"strong"})");
    EXPECT_EQ(endpoint_hit_json("POST", "/a", "b", 0, 0, Confidence::Weak),
              R"({"method":"POST","path":"/a","file":"b","line":0,"col":0,"confidence":"weak"})");
}

// A URL that begins with a base held in a variable calls the path after it
// on some host: the leading expression goes when "/" follows it directly.
TEST(EndpointPath, LeadingHostExpression) {
    struct Case {
        std::string url;
        std::string path;
    };
    const std::string e(url_expression);
    const Case cases[] = {
        {e + "/orders/" + e, "/orders/" + e},
        {e + "/", "/"},
        {e, e},                                // no "/" after it: kept
        {e + e + "/x", e + e + "/x"},          // two expressions: kept
        {e + "orders", e + "orders"},
        {e + "?q=/x", e + "?q=/x"},
        {"/orders/" + e, "/orders/" + e},      // an expression later on stays
        {"x" + e + "/y", "x" + e + "/y"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(without_host_expression(c.url), c.path) << c.url;

    std::vector<Node> nodes;
    std::vector<Edge> edges;
    CodeNav nav;
    std::unordered_set<NodeId> seen;
    const HttpClientCall call{"GET", e + "/orders/" + e, "web/api.ts", 4, 2, Confidence::Medium};
    const NodeId id = make_endpoint_node(7, call, 1, nodes, edges, nav, seen);
    EXPECT_EQ(id, code_node_id(7, node_kind::ENDPOINT, "endpoint:GET:/orders/" + e));
    EXPECT_EQ(nav.qnames.at(id), "endpoint:GET:/orders/" + e);
    EXPECT_EQ(nav.names.at(id), "GET /orders/" + e);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].confidence, Confidence::Medium);
    EXPECT_EQ(nodes[0].cells[0],
              json_cell(cell_type::ENDPOINT_HIT, "{\"method\":\"GET\",\"path\":\"/orders/" + e +
                                                     "\",\"file\":\"web/api.ts\",\"line\":4,\"col\":2,\"confidence\":\"medium\"}"));
}

TEST(EndpointNode, OneNodePerFileAndOneEdgePerCall) {
    const RepoId repo = 42;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    CodeNav nav;
    std::unordered_set<NodeId> seen;
    const NodeId f1 = 101, f2 = 102;
    HttpClientCall first{"GET", "/users", "svc.py", 3, 5, Confidence::Strong};
    HttpClientCall second{"GET", "/users", "svc.py", 9, 1, Confidence::Medium};

    const NodeId a = make_endpoint_node(repo, first, f1, nodes, edges, nav, seen);
    const NodeId b = make_endpoint_node(repo, second, f2, nodes, edges, nav, seen);

    const NodeId expected = code_node_id(repo, node_kind::ENDPOINT, "endpoint:GET:/users");
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, expected);
    EXPECT_EQ(nodes[0].repo, repo);
    EXPECT_EQ(nodes[0].confidence, Confidence::Strong);
    ASSERT_EQ(nodes[0].cells.size(), 1u);
    EXPECT_EQ(nodes[0].cells[0],
              json_cell(cell_type::ENDPOINT_HIT,
                        R"({"method":"GET","path":"/users","file":"svc.py","line":3,"col":5,"confidence":"strong"})"));
    EXPECT_EQ(edges, (std::vector<Edge>{{f1, expected, edge_category::CALLS, Confidence::Strong},
                                        {f2, expected, edge_category::CALLS, Confidence::Medium}}));
    EXPECT_EQ(nav.names.at(expected), "GET /users");
    EXPECT_EQ(nav.qnames.at(expected), "endpoint:GET:/users");
    EXPECT_EQ(nav.kinds.at(expected), node_kind::ENDPOINT);
    EXPECT_FALSE(nav.parents.contains(expected));
}

TEST(EndpointNode, SpecialCharactersStayRawInTheNameAndEscapedInThePayload) {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    CodeNav nav;
    std::unordered_set<NodeId> seen;
    HttpClientCall call{"GET", "/a\n\"b\\\tc", "dir\\f.py", 1, 1, Confidence::Weak};
    const NodeId id = make_endpoint_node(7, call, 1, nodes, edges, nav, seen);
    EXPECT_EQ(nav.qnames.at(id), "endpoint:GET:/a\n\"b\\\tc");
    EXPECT_EQ(id, code_node_id(7, node_kind::ENDPOINT, "endpoint:GET:/a\n\"b\\\tc"));
    // A tab is escaped too, so the payload is always valid JSON.
    EXPECT_EQ(*payload_text(nodes.at(0).cells.at(0).payload),
              R"({"method":"GET","path":"/a\n\"b\\\tc","file":"dir\\f.py","line":1,"col":1,"confidence":"weak"})");
}

}  // namespace
}  // namespace tarnwick
