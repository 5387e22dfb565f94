#include "parsers/code/swift/swift_routes.h"

#include <gtest/gtest.h>

#include "parsers/code/swift/swift_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::swift_test {
namespace {

using namespace parse_test;

FileParse parse_swift_text(std::string_view source) {
    return parsed_or_empty(parse_swift(SharedText(source), "Sources/App/api.swift", "Sources::App::api", kRepo));
}

// Nodes of one kind as "qname (strong|medium)", in node order.
Strings with_confidence(const FileParse& parse, NodeKind kind) {
    Strings out;
    for (const Node& node : parse.nodes) {
        if (parse.nav.kinds.at(node.id) != kind) continue;
        out.push_back(parse.nav.qnames.at(node.id) + (node.confidence == Confidence::Strong ? " (strong)" : " (medium)"));
    }
    return out;
}

TEST(SwiftEndpoints, MethodConfidenceAndPath) {
    struct Case {
        std::string body;
        Strings endpoints;
    };
    const std::vector<Case> cases = {
        {"let u = URL(string: \"/users?page=2\")", {"endpoint:GET:/users (strong)"}},
        {"let u = URL(string: \"https://api.example.com/users\")", {"endpoint:GET:/users (strong)"}},
        {"var r = URLRequest(url: URL(string: \"/users?page=2\")!)\n r.httpMethod = \"post\"",
         {"endpoint:POST:/users (medium)"}},
        // The assignment may come before the call; the last one written wins.
        {"r.httpMethod = \" Delete \"\n r.httpMethod = \"PUT\"\n let u = URL(string: \"/a\")", {"endpoint:PUT:/a (medium)"}},
        {"r.httpMethod = method\n let u = URL(string: \"/a\")", {"endpoint:GET:/a (strong)"}},
        {"r.httpMethod = \"FETCH\"\n let u = URL(string: \"/a\")", {"endpoint:GET:/a (strong)"}},
        {"let u = URL(string: \"/users/\\(id)\")", {"endpoint:GET:/users/${\u2026} (medium)"}},
        // A leading base held in a variable is the host part.
        {"let u = URL(string: \"\\(baseURL)/users/\\(id)\")", {"endpoint:GET:/users/${\u2026} (medium)"}},
        {"let u = URL(string: \"\\(baseURL)users\")", {}},
        {"let u = URL(string: base + \"/items\")", {"endpoint:GET:/items (strong)"}},
        {"let u = URL(string: \"users/x\")", {}},
        {"let u = URL(string: path)", {}},
        {"let u = Foundation.URL(string: \"/q\")", {}},
        {"let u = URL(string: \"/a\\n\")", {"endpoint:GET:/a (strong)"}},
        {"send(URL(string: \"/inner\"))", {"endpoint:GET:/inner (strong)"}},
        {"let f = { URL(string: \"/closure\") }", {"endpoint:GET:/closure (strong)"}},
        {"func local() { URL(string: \"/hidden\") }", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_swift_text("func load() {\n " + c.body + "\n}\n");
        EXPECT_EQ(with_confidence(parse, node_kind::ENDPOINT), c.endpoints) << c.body;
        EXPECT_EQ(edges_of(parse, edge_category::CALLS).size(), c.endpoints.size()) << c.body;
    }
}

TEST(SwiftEndpoints, OneNodePerFileOneEdgePerCall) {
    const FileParse parse = parse_swift_text(
        "func a() { let u = URL(string: \"/users\") }\n"
        "class Api { func b() { let u = URL(string: \"http://h/users\") } }\n");
    EXPECT_EQ(with_confidence(parse, node_kind::ENDPOINT), Strings{"endpoint:GET:/users (strong)"});
    EXPECT_EQ(edges_of(parse, edge_category::CALLS),
              (Strings{"Sources::App::api::a -> endpoint:GET:/users", "Sources::App::api::Api::b -> endpoint:GET:/users"}));
}

TEST(SwiftVaporRoutes, ScanTable) {
    struct Case {
        std::string source;
        Strings routes;
    };
    const std::vector<Case> cases = {
        // Components as written: ":id" stays a parameter, wildcards stay.
        {"app.get(\"users\", \":id\") { req in \"x\" }", {"GET /users/:id (medium)"}},
        {"routes.get(\"orders\", \":id\", use: show)", {"GET /orders/:id (medium)"}},
        {"app.get(\"files\", \"**\")", {"GET /files/** (medium)"}},
        {"app.get(\"a\", \"*\", \"b\")", {"GET /a/*/b (medium)"}},
        {"routes.post(\"login\", use: login)", {"POST /login (medium)"}},
        {"app.on(.GET, \"x\")", {}},
        {"app.get { req in \"x\" }", {}},
        {"app.get() { req in \"x\" }", {}},
        {"app.get(\"\")", {}},
        {"app.get(\"\", \"x\")", {"GET //x (medium)"}},
        {"app.get(\"a\")\napp.get(\"a\")", {"GET /a (medium)"}},
        {"app.get(\"a\", use: wrap(\"b\", f(\")\")))", {"GET /a (medium)"}},
        {"app.get(\"a\\\"b\")", {"GET /a\\\"b (medium)"}},
        {"app.get(\"a\"", {}},
        {"app.get(\"a)", {}},
        // A registration written inside a string literal is text.
        {"let s = \"x.get(\"\napp.get(\"a\")", {"GET /a (medium)"}},
        {"let s = \"app.post(\" + \")\"", {}},
        {"app.get(\"a\", app.get(\"b\"", {}},
        {"app.get(app.get(\"b\"))", {"GET /b (medium)"}},
        // Rows are searched one after another, each over the whole text.
        {"app.post(\"p\")\napp.get(\"g\")\napp.head(\"h\")\napp.options(\"o\")\napp.patch(\"q\")",
         {"GET /g (medium)", "POST /p (medium)", "PATCH /q (medium)", "HEAD /h (medium)", "OPTIONS /o (medium)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_swift_text(c.source + "\n");
        EXPECT_EQ(with_confidence(parse, node_kind::ROUTE), c.routes) << c.source;
        EXPECT_TRUE(parse.unresolved.empty()) << c.source;
        EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY), Strings{}) << c.source;
    }
}

// Calls that look like registrations, each beside the registration it
// resembles.
TEST(SwiftVaporRoutes, OnlyRouteBuildersRegister) {
    struct Case {
        std::string source;
        Strings routes;
    };
    const std::vector<Case> cases = {
        {"app.grouped(\"api\").get(\"users\", use: list)", {"GET /users (medium)"}},
        // HTTP clients, parameter and environment getters, caches.
        {"try await HTTPClient.shared.get(url: \"http://localhost:\\(port)/hello\")", {}},
        {"let res = try await app.client.get(\"https://api.example.com/users\")", {}},
        {"let id = req.parameters.get(\"id\")\nlet q = req.query.get(String.self, at: \"q\")", {}},
        {"let pw = Environment.get(\"DB_PASSWORD\")\ncache.delete(\"k\")", {}},
        // Comments, documentation included.
        {"/// Reads `Environment.get(\"DB_PASSWORD\")`.\n// app.get(\"old\")\n/* routes.post(\"gone\") */\n"
         "app.get(\"new\")",
         {"GET /new (medium)"}},
        // A URL literal is no path component; a label ends the components.
        {"app.get(\"http://localhost/x\")\napp.get(\"ws\", \"http://h/y\")", {"GET /ws (medium)"}},
        {"app.get(\"json\", use: h).description(\"Returns Some Test JSON\")", {"GET /json (medium)"}},
        {"app.get(\"doc\", use: h, routeDescription: \"Returns JSON\")", {"GET /doc (medium)"}},
        {"app.post(\"a\", body: .collect(maxSize: \"1mb\"), use: h)", {"POST /a (medium)"}},
        {"app.get(\"p\", \":id\", userID, \"x\")", {"GET /p/:id/x (medium)"}},
        // Route builders: parameters, groups and their closures, .routes.
        {"func boot(routes r: RoutesBuilder) throws {\n r.get(\"all\", use: index)\n}\n"
         "func other(r2: Request) {\n r2.get(\"no\")\n}",
         {"GET /all (medium)"}},
        {"func boot(_ b: any RoutesBuilder) { b.put(\"p\", use: h) }", {"PUT /p (medium)"}},
        {"let todos = routes.grouped(\"todos\")\ntodos.post(\"new\", use: create)\n"
         "todos.group(\":todoID\") { todo in\n todo.delete(\"x\", use: delete)\n}\nlet list = [1]\nlist.get(\"l\")",
         {"POST /new (medium)", "DELETE /x (medium)"}},
        {"app.routes.patch(\"r\")\nrouter.head(\"h\")\napp.grouped(A()).grouped(\"v\").options(\"o\")",
         {"PATCH /r (medium)", "HEAD /h (medium)", "OPTIONS /o (medium)"}},
        {"app.get(\"a\").get(\"b\")\nself.get(\"s\")\nget(\"f\")", {"GET /a (medium)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_swift_text(c.source + "\n");
        EXPECT_EQ(with_confidence(parse, node_kind::ROUTE), c.routes) << c.source;
    }
}

}  // namespace
}  // namespace tarnwick::swift_test
