#include "parsers/code/go/go_routes.h"

#include <gtest/gtest.h>

#include "parsers/go/go_test_support.h"

namespace tarnwick {
namespace {

using namespace go_test;

NodeId route_id(std::string_view path) { return id_of(node_kind::ROUTE, "route:" + std::string(path)); }

std::string body(std::string_view statements) {
    return "package server\n\nfunc routes(r *Router, h *Handlers) {\n" + std::string(statements) + "\n}\n";
}

// "{method}" pairs of every ROUTE_METHOD payload, in node order.
std::vector<std::string> methods_of(const FileParse& parse) {
    std::vector<std::string> out;
    for (const Node& node : parse.nodes)
        for (const Cell& cell : node.cells)
            if (cell.kind == cell_type::ROUTE_METHOD) {
                const std::string json(payload_text(cell.payload)->view());
                const auto start = json.find("\"method\":\"") + 10;
                out.push_back(parse.nav.qnames.at(node.id) + " " + json.substr(start, json.find('"', start) - start));
            }
    return out;
}

TEST(GoRoutes, GroupsPrefixRegistrations) {
    const FileParse parse = go_test::parse(body(R"(	api := r.Group("/api")
	adm := api.Group("admin")
	adm.GET("/users", h.List))"));
    const NodeId id = route_id("/api/admin/users");
    // The call starts on line 6, column 2 (after the tab).
    EXPECT_EQ(route_payloads(parse, id),
              (std::vector<std::string>{
                  R"({"method":"GET","handler":"h.List","file":"pkg/server.go","line":6,"col":2})"}));
    EXPECT_EQ(parse.nav.qnames.at(id), "route:/api/admin/users");
    EXPECT_EQ(parse.nav.names.at(id), "/api/admin/users");
    EXPECT_EQ(parse.nav.kinds.at(id), node_kind::ROUTE);
    ASSERT_EQ(parse.unresolved.size(), 1u);
    EXPECT_EQ(parse.unresolved[0],
              (UnresolvedRef{id, module_id(), AttributeCall{"h", "List"}, edge_category::HANDLED_BY}));
    for (const Node& node : parse.nodes)
        if (node.id == id) { EXPECT_EQ(node.confidence, Confidence::Strong); }
    EXPECT_TRUE(parse.edges.size() == 1u);  // only the function's DEFINES edge
}

TEST(GoRoutes, RegistrationShapes) {
    struct Case {
        std::string_view statements;
        std::vector<std::string> routes;  // "route:{path} {method}"
    };
    const Case cases[] = {
        {R"(r.HandleFunc("/health", health))", {"route:/health ANY"}},
        {R"(r.HandleFunc("health", health))", {}},
        {R"(r.HandleFunc("/items", h).Methods("GET", "post"))", {"route:/items GET", "route:/items POST"}},
        {R"(r.HandleFunc("/items", h).Methods(http.MethodGet))", {}},
        {R"(r.Get("/x", h))", {"route:/x GET"}},
        {R"(r.Get(key))", {}},
        {R"(cache.Get("k"))", {}},
        {R"(client.Get("/x"))", {}},
        {R"(c.Post("/x", body))", {}},
        {R"(r.GET("x", h))", {"route:x GET"}},
        {R"(e.Any("/x", h); r.Route("/x", f); r.Mount("/x", sub))", {}},
        {R"(app.All("/x", h))", {"route:/x ANY"}},
        {R"(http.HandleFunc("/x", h))", {"route:/x ANY"}},
        {R"(s.router.GET("/x", h); New().GET("/x", h))", {}},
        {R"(r.Handle("/static/", fs))", {"route:/static/ ANY"}},
        {R"(r.get("/x", h); r.ALL("/x", h))", {}},
        {R"(v1 := r.Group("/v1/"); v1.POST("/", h.Create); v1.DELETE("", h.Drop))",
         {"route:/v1/ POST", "route:/v1/ DELETE"}},
        {R"(base := r.Group("base"); base.GET("/metrics", h))", {"route:/base/metrics GET"}},
        {R"(base := r.Group("/base"); base.GET("/metrics", h))", {"route:/base/metrics GET"}},
        {R"(api := r.Group("api"); v1 := api.Group("v1"); v1.GET("/users", h))", {"route:/api/v1/users GET"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = go_test::parse(body(c.statements));
        EXPECT_EQ(methods_of(parse), c.routes) << c.statements;
    }
}

TEST(GoRoutes, HandlersAndReferences) {
    const FileParse parse = go_test::parse(body(R"(	r.HandleFunc("/health", health)
	r.GET("/fn", func(c *Ctx) { r.GET("/inner", h) })
	r.GET("/call", h.List()))"));
    EXPECT_EQ(methods_of(parse), (std::vector<std::string>{"route:/health ANY", "route:/fn GET", "route:/call GET"}));
    ASSERT_EQ(parse.unresolved.size(), 1u);
    EXPECT_EQ(parse.unresolved[0].qualifier, CallQualifier{BareCall{"health"}});
    EXPECT_NE(route_payloads(parse, route_id("/fn"))[0].find(R"("handler":null)"), std::string::npos);
}

TEST(GoRoutes, OneRegistrationPerIdInTheNav) {
    const FileParse parse = go_test::parse(body(R"(	r.GET("/x", h.A)
	r.POST("/x", h.B))"));
    const NodeId id = route_id("/x");
    EXPECT_EQ(count_nodes(parse, id), 2u);
    EXPECT_EQ(route_payloads(parse, id).size(), 2u);
    EXPECT_EQ(parse.unresolved.size(), 2u);
}

TEST(GoRoutes, GroupsDoNotLeaveTheirFunction) {
    const FileParse parse = go_test::parse(R"(package server
func a(r *Router) { api := r.Group("/api"); _ = api }
func b(api *Router) { api.GET("/users", h) }
)");
    EXPECT_EQ(methods_of(parse), (std::vector<std::string>{"route:/users GET"}));
}

TEST(GoRoutes, JoinAndMethodNames) {
    struct Join {
        std::string_view prefix, path, joined;
    };
    const Join joins[] = {
        {"", "/x", "/x"},      {"/api", "/users", "/api/users"}, {"/api/", "users", "/api/users"},
        {"/api", "", "/api/"}, {"/", "/x", "/x"},               {"/api/", "/", "/api/"},
        {"/a//", "b", "/a/b"},
        // A group prefix written without the leading "/" is served from the
        // root all the same; a rooted one is unchanged.
        {"base", "/metrics", "/base/metrics"}, {"/base", "/metrics", "/base/metrics"},
        {"base/", "metrics", "/base/metrics"},  {"base", "/", "/base"},
    };
    for (const Join& j : joins) EXPECT_EQ(go_join_route_path(j.prefix, j.path), j.joined) << j.prefix << j.path;

    EXPECT_EQ(go_route_method("Get"), "GET");
    EXPECT_EQ(go_route_method("OPTIONS"), "OPTIONS");
    EXPECT_EQ(go_route_method("All"), "ANY");
    EXPECT_EQ(go_route_method("ALL"), std::nullopt);
    EXPECT_EQ(go_route_method("Any"), std::nullopt);
    EXPECT_EQ(go_route_method("get"), std::nullopt);
}

TEST(GoRoutes, PayloadStringsAreEscaped) {
    auto parsed = parse_go(body(R"(	r.GET("/a\"b", h))"), "dir\\x\".go", "m", "", kRepo);
    ASSERT_TRUE(parsed.ok());
    std::vector<std::string> payloads;
    for (const Node& node : parsed->nodes)
        for (const Cell& cell : node.cells)
            if (cell.kind == cell_type::ROUTE_METHOD) payloads.emplace_back(payload_text(cell.payload)->view());
    EXPECT_EQ(payloads, (std::vector<std::string>{
                            R"({"method":"GET","handler":"h","file":"dir\\x\".go","line":4,"col":2})"}));
    // The path keeps the escape as written.
    EXPECT_EQ(parsed->nav.qnames.at(id_of(node_kind::ROUTE, R"(route:/a\"b)")), R"(route:/a\"b)");
}

TEST(GoRoutes, DeepNestingDoesNotOverflow) {
    const int depth = 100000;
    std::string statements = "\tx := ";
    for (int i = 0; i < depth; ++i) statements += "r.HandleFunc(\"/x\", ";
    statements += "h";
    statements.append(depth, ')');
    const FileParse parse = go_test::parse(body(statements));
    EXPECT_EQ(route_payloads(parse, route_id("/x")).size(), static_cast<std::size_t>(depth));
}

}  // namespace
}  // namespace tarnwick
