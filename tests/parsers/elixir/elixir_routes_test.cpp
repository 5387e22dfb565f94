#include "parsers/code/elixir/elixir_routes.h"

#include <gtest/gtest.h>

#include "parsers/code/elixir/elixir_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::parse_test {
namespace {

FileParse parse_router(std::string_view source) {
    return parsed_or_empty(parse_elixir(SharedText(source), "lib/shop_web/router.ex", "lib::shop_web::router", kRepo));
}

Strings routes_of(const FileParse& parse) { return qnames_of_kind(parse, node_kind::ROUTE); }

TEST(ElixirRoutes, PhoenixRouter) {
    const FileParse parse = parse_router(
        "scope \"/\", ShopWeb do\n"
        "  get \"/\", PageController, :home\n"
        "end\n"
        "scope \"/api\", ShopWeb do\n"
        "  resources \"/users\", UserController\n"
        "end\n");
    EXPECT_EQ(routes_of(parse), (Strings{"GET /", "GET /api/users", "POST /api/users", "PUT /api/users",
                                         "PATCH /api/users", "DELETE /api/users"}));
    EXPECT_EQ(refs_of(parse, edge_category::HANDLED_BY), (Strings{"GET / -> Bare(home)"}));
    EXPECT_EQ(parse.unresolved[0].from_module, id_of(node_kind::MODULE, "lib::shop_web::router"));
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->confidence, Confidence::Medium);
    EXPECT_EQ(cell_text(*route, cell_type::ROUTE_METHOD), "GET");
    EXPECT_EQ(route->cells.size(), 1u);
    EXPECT_FALSE(parse.nav.parents.contains(route->id));
}

TEST(ElixirRoutes, WordScanCases) {
    struct Case {
        std::string source;
        Strings routes;
        Strings refs;
    };
    const std::vector<Case> cases = {
        // Every "end" pops a prefix, whatever block it closes.
        {"scope \"/api\" do\n  pipeline :auth do\n    plug :check\n  end\n  get \"/me\", UserController, :me\nend\n",
         {"GET /me"}, {"GET /me -> Bare(me)"}},
        {"end\nend\nget \"/a\"\n", {"GET /a"}, {}},
        // A scope without a string pushes an empty prefix.
        {"scope ShopWeb do\n  get \"/x\", C, :x\nend\nget \"/y\", C\n", {"GET /x", "GET /y"}, {"GET /x -> Bare(x)"}},
        // The handler is the last ":name" on the line.
        {"get \"/users/:id\", UserController, :show, as: :user\n", {"GET /users/:id"}, {"GET /users/:id -> Bare(user)"}},
        {"get \"/a\", C, :\n", {"GET /a"}, {}},
        {"get \"/a\" :h", {"GET /a"}, {"GET /a -> Bare(h)"}},
        {"get \"/a\\\"b\", C, :h\n", {"GET /a\\\"b"}, {"GET /a\\\"b -> Bare(h)"}},
        // The path must open on the verb's line; it may close later, but then the line names no handler.
        {"get\n\"/x\", C, :h\n", {}, {}},
        {"get \"/a\nb\", C, :h\n", {"GET /a\nb"}, {}},
        // Comments and ordinary code are scanned too.
        {"# get \"/old\", OldController, :index\n", {"GET /old"}, {"GET /old -> Bare(index)"}},
        {"put \"x\"\n", {"PUT /x"}, {}},
        {"x/delete \"/d\"\n", {"DELETE /d"}, {}},
        // Words glued to '.', ':' or identifier bytes are no verbs.
        {"Routes.get \"/a\"\n:get \"/b\"\nconn.put \"/c\"\nget_session \"/d\"\nbackend \"/e\"\nxget \"/f\"\n", {}, {}},
        // The first route of a key wins, resources included.
        {"get \"/users\", A, :a\nget \"/users\", B, :b\n", {"GET /users"}, {"GET /users -> Bare(a)"}},
        {"resources \"/u\", C\nget \"/u\", C, :x\noptions \"/u\"\n",
         {"GET /u", "POST /u", "PUT /u", "PATCH /u", "DELETE /u", "OPTIONS /u"}, {}},
        // A variable named scope pushes a prefix and skips to the next " do".
        {"scope = \"admin\"\nget \"/skipped\"\nfoo do\nget \"/in\", C, :i\nend\nhead \"/out\"\n",
         {"GET /admin/in", "HEAD /out"}, {"GET /admin/in -> Bare(i)"}},
        // Text ending right after a pattern.
        {"get", {}, {}},
        {"get \"", {}, {}},
        {"scope", {}, {}},
        {"resources \"/r", {}, {}},
        {"get \"/a\", C, :h", {"GET /a"}, {"GET /a -> Bare(h)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_router(c.source);
        EXPECT_EQ(routes_of(parse), c.routes) << c.source;
        EXPECT_EQ(refs_of(parse, edge_category::HANDLED_BY), c.refs) << c.source;
    }
}

TEST(ElixirRoutes, JoinScopePath) {
    using Stack = std::vector<std::string>;
    const std::vector<std::tuple<Stack, std::string, std::string>> cases = {
        {{"/", "/api"}, "/users", "/api/users"},
        {{"/admin/"}, "users", "/admin/users"},
        {{}, "/", "/"},
        {{"/api"}, "/", "/api/"},
        {{"api"}, "", "/api/"},
        {{"", "v1//"}, "x", "/v1/x"},
        {{}, "", "/"},
    };
    for (const auto& [stack, path, joined] : cases) EXPECT_EQ(join_scope_path(stack, path), joined) << path;
}

TEST(ElixirRoutes, FirstQuoted) {
    using Quoted = std::optional<std::string_view>;
    const std::vector<std::pair<std::string, Quoted>> cases = {
        {" \"/a\", C", "/a"},
        {" \"\"", ""},
        {"\n\"/a\"", std::nullopt},
        {" \"a\nb\"", "a\nb"},
        {" \"a\\\"b\"", "a\\\"b"},
        {" \"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(elixir_first_quoted(text), quoted) << text;
}

}  // namespace
}  // namespace tarnwick::parse_test
