/*
 * Tests Dart route and HTTP endpoint detection: ROUTE nodes from GoRoute path arguments and from
 * verb calls on receivers that are not HTTP clients, the client-receiver classifier, and ENDPOINT
 * nodes with CALLS edges from client calls inside class members. Each source is parsed as
 * "lib/app.dart" with module "lib::app", and results are compared as qualified-name strings.
 */
#include "parsers/code/dart/dart_routes.h"

#include <gtest/gtest.h>

#include "parsers/code/dart/dart_http.h"
#include "parsers/code/dart/dart_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::parse_test {
namespace {

FileParse parse_dart_file(std::string_view source) {
    return parsed_or_empty(parse_dart(SharedText(source), "lib/app.dart", "lib::app", kRepo));
}

TEST(DartRoutes, TextScans) {
    struct Case {
        std::string source;
        Strings routes;
    };
    // "/" plus 255 characters is 256 characters long and is accepted; the case that adds one more
    // character, 257 in total, yields no route.
    const std::string long_path = "/" + std::string(255, 'a');
    // Client receivers such as _dio, apiClient and http are excluded from routes, and only paths
    // starting with "/" count for verb calls. A repeated verb and path gives one route, while the
    // same path under GoRoute (ANY) and GET gives two.
    const std::vector<Case> cases = {
        {"GoRoute(path: '/settings', builder: (c, s) => const Settings())", {"ANY /settings"}},
        {"GoRoute(path: 'details/:id')", {"ANY details/:id"}},
        {"GoRoute(path :\n  \"/x\")", {"ANY /x"}},
        // A GoRoute without a path takes the next one; the pair is made once.
        {"GoRoute(name: 'home', builder: b), GoRoute(path: '/a')", {"ANY /a"}},
        // Nested routes each find the first path after themselves.
        {"GoRoute(path: '/', routes: [GoRoute(path: 'child')])", {"ANY /", "ANY child"}},
        // "path" inside a longer word counts; a failed one is passed over.
        {"GoRoute(subpath: '/s')", {"ANY /s"}},
        {"GoRoute(path = '/no', path: '/yes')", {"ANY /yes"}},
        {"GoRoute(path: '')", {}},
        {"router.get('/users', handler)", {"GET /users"}},
        {"_dio.get('/users'); apiClient.get('/users'); http.get('/users'); myClient.get('/users');", {}},
        {"Dio().get('/users')", {"GET /users"}},
        {"router.get(\"/a\"); router.get('/a');", {"GET /a"}},
        {"router.get( '/spaced' )", {"GET /spaced"}},
        {"router\n  .post('/p')", {"POST /p"}},
        {"router.get('relative'); router.get('');", {}},
        {"router.get('" + long_path + "')", {"GET " + long_path}},
        {"router.get('" + long_path + "a')", {}},
        // GoRoute paths first, then the verbs in their order.
        {"app.options('/o'); app.post('/p'); app.get('/g'); GoRoute(path: '/r')",
         {"ANY /r", "GET /g", "POST /p", "OPTIONS /o"}},
        {"GoRoute(path: '/same'); app.get('/same');", {"ANY /same", "GET /same"}},
        // Text ending right after a pattern.
        {"GoRoute(", {}},
        {"GoRoute(path", {}},
        {"GoRoute(path:", {}},
        {"GoRoute(path: '/open", {}},
        {"x.get(", {}},
        {"x.get('", {}},
        {".get('/a')", {"GET /a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames_of_kind(parse_dart_file(c.source), node_kind::ROUTE), c.routes) << c.source;
    }
    const FileParse parse = parse_dart_file("router.get('/users', handler)");
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /users");
    ASSERT_NE(route, nullptr);
    // Text-scanned routes get Medium confidence and add no edges and no unresolved references.
    EXPECT_EQ(route->confidence, Confidence::Medium);
    EXPECT_TRUE(parse.edges.empty() && parse.unresolved.empty());
}

TEST(DartRoutes, ClientReceivers) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"_dio", true},      {"Dio", true},       {"audioPlayer", true}, {"http", true},  {"__HTTP", true},
        {"httpx", false},    {"apiClient", true}, {"myClient", true},    {"userApi", true}, {"api", true},
        {"router", false},   {"", false},         {"___", false},        {"clientele", false},
    };
    // Matching ignores case and leading underscores ("__HTTP"), and "audioPlayer" counts as a
    // client. "httpx", "clientele", "router", an empty name and all underscores do not.
    for (const auto& [receiver, client] : cases) EXPECT_EQ(is_dart_http_client_receiver(receiver), client) << receiver;
}

// Lists every CALLS edge as "from -> to" using qualified names, in the order the parse stored
// them.
Strings endpoint_calls(const FileParse& parse) {
    Strings out;
    for (const Edge& edge : parse.edges) {
        if (edge.category == edge_category::CALLS) out.push_back(qname_of(parse, edge.from) + " -> " + qname_of(parse, edge.to));
    }
    return out;
}

TEST(DartClients, CallsInClassMembers) {
    const FileParse parse = parse_dart_file(
        "class Repo {\n"
        "  Repo(this._dio) {\n"
        "    _dio.get('/warmup');\n"
        "  }\n"
        "  int get size => http.get('/size');\n"
        "  Future<void> load(int id) async {\n"
        "    final r = await _dio.get('/users/$id');\n"
        "    apiClient.post('/orders', data: body);\n"
        "    apiClient.post('/orders', data: body);\n"
        "    items.forEach((e) { _dio.get('/closure'); });\n"
        "    dio.get('$base/users');\n"
        "    client.request('/x');\n"
        "    _dio.delete(\"/a\\t${b}c\");\n"
        "    router.get('/server');\n"
        "  }\n"
        "  void ping() => _dio.head('/ping');\n"
        "}\n"
        "void top() {\n"
        "  _dio.get('/top');\n"
        "}\n");
    const std::string repo = "lib::app::Repo";
    // Interpolations print as "${…}", and a leading "$base" is dropped as the host, leaving
    // "/users". The duplicate POST gives one node, while client.request, the closure call and the
    // call in top() give no endpoint. router.get gives a ROUTE instead.
    EXPECT_EQ(nodes_of(parse),
              (Strings{"MODULE lib::app", "CLASS " + repo, "ENDPOINT endpoint:GET:/warmup", "ENDPOINT endpoint:GET:/size",
                       "METHOD " + repo + "::load", "ENDPOINT endpoint:DELETE:/a${\xE2\x80\xA6}c",
                       // '$base/users': the base is the host part.
                       "ENDPOINT endpoint:GET:/users", "ENDPOINT endpoint:POST:/orders", "ENDPOINT endpoint:GET:/users/${\xE2\x80\xA6}",
                       "METHOD " + repo + "::ping", "ENDPOINT endpoint:HEAD:/ping", "FUNCTION lib::app::top",
                       // The verb scan passes over client receivers, closures and top-level code alike.
                       "ROUTE GET /server"}));
    // Constructor and getter calls belong to the class; later statements first.
    EXPECT_EQ(endpoint_calls(parse),
              (Strings{repo + " -> endpoint:GET:/warmup", repo + " -> endpoint:GET:/size",
                       repo + "::load -> endpoint:DELETE:/a${\xE2\x80\xA6}c", repo + "::load -> endpoint:GET:/users",
                       repo + "::load -> endpoint:POST:/orders",
                       repo + "::load -> endpoint:POST:/orders", repo + "::load -> endpoint:GET:/users/${\xE2\x80\xA6}",
                       repo + "::ping -> endpoint:HEAD:/ping"}));
    const Node* users = find_node(parse, node_kind::ENDPOINT, "endpoint:GET:/users/${\xE2\x80\xA6}");
    ASSERT_NE(users, nullptr);
    // Endpoints from client calls are Strong, above the Medium confidence of text-scanned routes.
    EXPECT_EQ(users->confidence, Confidence::Strong);
    EXPECT_EQ(cell_text(*users, cell_type::ENDPOINT_HIT),
              "{\"method\":\"GET\",\"path\":\"/users/${\xE2\x80\xA6}\",\"file\":\"lib/app.dart\",\"line\":7,\"col\":15,"
              "\"confidence\":\"strong\"}");
}

}  // namespace
}  // namespace tarnwick::parse_test
