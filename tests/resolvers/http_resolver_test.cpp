/*
 * Tests the HTTP resolver in three layers: normalize_http_path on raw path texts,
 * route_cell_method on method cells, and resolve_http on small merged graphs. Each graph test puts
 * routes in one repository graph and endpoints in another, runs the resolver on an empty edge list
 * and compares the cross edges. Those edges run from the endpoint to the route with HTTP_CALLS.
 * The cases fix how a route gets its method, how endpoint paths fall back by dropping leading
 * segments, and which confidence an edge takes.
 */
#include "resolvers/http_resolver.h"

#include <gtest/gtest.h>

#include "resolvers/resolver_fixture.h"

namespace tarnwick {
namespace {

using namespace resolver_fixture;
using node_kind::ENDPOINT;
using node_kind::ROUTE;

// Both build ROUTE_METHOD cells: the first with a plain Text payload, the second with a JSON
// object that route_cell_method scans for a "method" key.
Cell method_text(std::string text) { return text_cell(cell_type::ROUTE_METHOD, std::move(text)); }
Cell method_json(std::string json) { return json_cell(cell_type::ROUTE_METHOD, std::move(json)); }

// Surrounding whitespace, Unicode spaces included, is trimmed, and runs of slashes collapse. A
// trailing slash goes and a leading one is added, so empty or all-slash input becomes "/". A
// segment that is {name}, :name or <name>, or that begins with ${, becomes "{}". A lone brace, an
// empty or half-open angle pair, or brackets that do not span the segment are kept. Case, query
// text, inner spaces and a URL scheme stay as written.
TEST(NormalizeHttpPath, Cases) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {" /a//b/ ", "/a/b"},
        {"", "/"},
        {"///", "/"},
        {" \u00a0/\u3000", "/"},
        {"users", "/users"},
        {"/files/${name}.txt", "/files/{}"},
        {"/a/{b}c", "/a/{b}c"},
        {"/{", "/{"},
        {"/}", "/}"},
        {"/:", "/{}"},
        {"/{}", "/{}"},
        {"/users/{id}/posts/:postId", "/users/{}/posts/{}"},
        {"/Users/List?page=2", "/Users/List?page=2"},
        {"/a/ b /c", "/a/ b /c"},
        {"https://h/api", "/https:/h/api"},
        // Flask, Werkzeug and Django converters are parameters too.
        {"/pay/<id>", "/pay/{}"},
        {"/users/<int:user_id>/posts", "/users/{}/posts"},
        {"/static/<path:rest>", "/static/{}"},
        {"/items/{id:int}", "/items/{}"},
        {"/a/<>", "/a/<>"},
        {"/a/<b", "/a/<b"},
        {"/a/b>", "/a/b>"},
        {"/a/x<b>", "/a/x<b>"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_http_path(c.in), c.out) << c.in;
}

// A Text payload is upper-cased in ASCII as it stands, and empty text gives an empty string, not
// nullopt. A JSON payload gives the upper-cased string value of "method", with spaces, even a
// non-ASCII one, allowed around the colon. A missing key, colon or closing quote, a bare value, a
// byte payload or another cell type all give nullopt.
TEST(RouteCellMethod, Cases) {
    const struct {
        Cell cell;
        std::optional<std::string> method;
    } cases[] = {
        {method_text("get"), "GET"},
        {method_text(" get "), " GET "},  // a Text payload is taken whole
        {method_text("ALL"), "ALL"},
        {method_text("g\xc3\xa9t"), "G\xc3\xa9T"},  // only a-z change
        {method_text(""), ""},
        {method_json(R"({"method":"post","handler":"h.List"})"), "POST"},
        {method_json(R"({"handler":"h", "method" :  "Patch"})"), "PATCH"},
        {method_json("{\"method\":\xc2\xa0\"put\"}"), "PUT"},
        {method_json(R"({"method":GET})"), std::nullopt},
        {method_json(R"({"verb":"GET"})"), std::nullopt},
        {method_json(R"({"method" "GET"})"), std::nullopt},
        {method_json(R"({"method":"GET)"), std::nullopt},
        {method_json(R"({"method":)"), std::nullopt},
        {Cell{cell_type::ROUTE_METHOD, BytesPayload{{'G', 'E', 'T'}}}, std::nullopt},
        {text_cell(cell_type::CODE, "GET"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(route_cell_method(c.cell), c.method);
}

// One route in one repository and one endpoint in another; whether the
// endpoint reaches it, and how often.
struct RouteCase {
    std::string route;
    std::vector<Cell> cells;
    std::string endpoint;
    // How many identical endpoint-to-route edges are expected; two when two method cells both
    // match.
    std::size_t edges;
};

// A "route:" name takes its methods only from ROUTE_METHOD cells, giving one edge per matching
// cell. A "METHOD /path" name has its method upper-cased in ASCII and needs a path that starts
// with a slash. Endpoint methods are upper-cased in full. Paths on both sides are normalized, so
// ":id", "${userId}" and "{id}" meet, while "ALL" meets only a method that upper-cases to ALL.
TEST(ResolveHttp, RouteIndexForms) {
    const RouteCase cases[] = {
        {"route:/users/{id}", {method_text("get")}, "endpoint:GET:/users/${userId}", 1},
        {"route:/users/{id}", {method_json(R"({"method":"post"})")}, "endpoint:POST:/users/:id", 1},
        {"route:/users/{id}", {method_json(R"({"method":"post"})")}, "endpoint:GET:/users/:id", 0},
        {"route:/users/{id}", {method_json(R"({"method":post})")}, "endpoint:POST:/users/:id", 0},
        {"route:/users/{id}", {method_json(R"({"path":"/users"})")}, "endpoint:POST:/users/:id", 0},
        {"route:/users", {}, "endpoint:GET:/users", 0},
        {"route:/users", {text_cell(cell_type::CODE, "GET")}, "endpoint:GET:/users", 0},
        {"route:/all", {method_text("ALL")}, "endpoint:GET:/all", 0},
        {"route:/all", {method_text("ALL")}, "endpoint:all:/all", 1},
        {"route:/twice", {method_text("GET"), method_text("get")}, "endpoint:GET:/twice", 2},
        {"route:/either", {method_text("GET"), method_text("POST")}, "endpoint:POST:/either", 1},
        {"GET /orders/:orderId", {}, "endpoint:GET:/orders/${id}", 1},
        {"get /orders", {}, "endpoint:GET:/orders", 1},
        {"GET /orders", {}, "endpoint:get:orders/", 1},
        {"GET orders", {}, "endpoint:GET:/orders", 0},
        {"GET ", {}, "endpoint:GET:/", 0},
        {"GET", {}, "endpoint:GET:/", 0},
        {" /x", {}, "endpoint::/x", 1},  // an empty method on both sides
        {"SS /x", {}, "endpoint:\xc3\x9f:/x", 1},  // the endpoint's method is upper-cased in full
        {"\xc3\x9f /x", {}, "endpoint:\xc3\x9f:/x", 0},  // the route's only in ASCII
        {"GET /x", {}, "endpoint:GET:/x:y", 0},
        {"GET /x:y", {}, "endpoint:GET:/x:y", 1},  // the URL is everything after the method's colon
    };
    for (const auto& c : cases) {
        MergedGraph m;
        put(add_graph(m, 1), 1, ROUTE, c.route, Confidence::Strong, c.cells);
        put(add_graph(m, 2), 2, ENDPOINT, c.endpoint);
        EXPECT_EQ(run(m, resolve_http), std::vector<Edge>(c.edges, edge(2, 1, edge_category::HTTP_CALLS)))
            << c.route << " <- " << c.endpoint;
    }
}

// With no exact route, the endpoint's path is retried with one and then two leading segments
// removed. Only known segments, compared case-sensitively, are removed, such as api, v1, v2 and
// internal here. An exact route beats the fallback, and one dropped segment beats two. Dropping
// never leaves an empty path and never changes the method.
TEST(ResolveHttp, EndpointFallbackDropsUpToTwoKnownLeadingSegments) {
    const struct {
        std::vector<std::string> routes;  // "GET {path}" names, ids 1, 2, ...
        std::string endpoint;
        std::optional<NodeId> reached;
    } cases[] = {
        {{"GET /orders/{id}"}, "endpoint:get:/api/v1/orders/${id}", 1},
        {{"GET /orders/{id}", "GET /v1/orders/{id}"}, "endpoint:get:/api/v1/orders/${id}", 2},
        {{"GET /orders/{id}", "GET /api/v1/orders/:id"}, "endpoint:get:/api/v1/orders/${id}", 2},
        {{"GET /orders"}, "endpoint:GET:/api/orders", 1},
        {{"GET /orders"}, "endpoint:GET:/internal/orders", 1},
        {{"GET /", "GET /api"}, "endpoint:GET:/orders", std::nullopt},
        {{"GET /"}, "endpoint:GET:/api", std::nullopt},
        {{"GET /api/orders", "GET /orders"}, "endpoint:GET:/billing/api/orders", std::nullopt},
        {{"GET /orders"}, "endpoint:GET:/API/orders", std::nullopt},
        {{"GET /orders"}, "endpoint:GET:/api/billing/orders", std::nullopt},
        {{"GET /orders"}, "endpoint:GET:/v1/v2/v3/orders", std::nullopt},
        {{"GET /v3/orders"}, "endpoint:GET:/v1/v2/v3/orders", 1},
        {{"GET /orders"}, "endpoint:POST:/api/orders", std::nullopt},
        {{"GET /<unresolved>"}, "endpoint:GET:<unresolved>", std::nullopt},
        {{"GET /"}, "endpoint:GET", std::nullopt},
    };
    for (const auto& c : cases) {
        MergedGraph m;
        RepoGraph& server = add_graph(m, 1);
        for (std::size_t i = 0; i < c.routes.size(); ++i) put(server, i + 1, ROUTE, c.routes[i]);
        put(add_graph(m, 2), 100, ENDPOINT, c.endpoint);
        const auto edges = run(m, resolve_http);
        if (c.reached) {
            EXPECT_EQ(edges, (std::vector{edge(100, *c.reached, edge_category::HTTP_CALLS)})) << c.endpoint;
        } else {
            EXPECT_TRUE(edges.empty()) << c.endpoint;
        }
    }
}

// Endpoint 1 meets route 6 exactly, so it does not fall back to the "/orders" routes. Endpoint 5
// reaches both "/orders" routes outside its own graph, route 4 once its trailing slash is
// normalized. Each edge takes the weaker of the two confidences. Names on nodes of other kinds
// count for nothing.
TEST(ResolveHttp, EveryRouteUnderTheKeyWithTheWeakerConfidence) {
    MergedGraph m;
    RepoGraph& a = add_graph(m, 1);
    put(a, 1, ENDPOINT, "endpoint:GET:/api/orders", Confidence::Strong);
    put(a, 2, ROUTE, "route:/orders", Confidence::Medium, {method_text("GET")});  // same graph
    put(a, 3, node_kind::FUNCTION, "GET /orders");                                // not a route
    put(add_graph(m, 2), 4, ROUTE, "GET /orders/", Confidence::Strong);
    put(add_graph(m, 3), 5, ENDPOINT, "endpoint:GET:/orders", Confidence::Weak);
    put(m.graphs[2], 6, ROUTE, "GET /api/orders", Confidence::Strong);
    put(m.graphs[2], 7, node_kind::FUNCTION, "endpoint:GET:/orders");  // not an endpoint
    EXPECT_EQ(run(m, resolve_http), (std::vector{
                                        edge(1, 6, edge_category::HTTP_CALLS, Confidence::Strong),
                                        edge(5, 2, edge_category::HTTP_CALLS, Confidence::Weak),
                                        edge(5, 4, edge_category::HTTP_CALLS, Confidence::Weak),
                                    }));
}

}  // namespace
}  // namespace tarnwick
