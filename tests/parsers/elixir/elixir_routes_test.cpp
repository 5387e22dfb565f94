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

// A router module whose body is the given lines.
std::string router(std::string_view body) {
    return "defmodule ShopWeb.Router do\n  use ShopWeb, :router\n" + std::string(body) + "end\n";
}

TEST(ElixirRoutes, PhoenixRouter) {
    const FileParse parse = parse_router(router(
        "scope \"/\", ShopWeb do\n"
        "  get \"/\", PageController, :home\n"
        "end\n"
        "scope \"/api\", ShopWeb do\n"
        "  resources \"/users\", UserController\n"
        "end\n"));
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

struct RouteCase {
    std::string source;
    Strings routes;
    Strings refs;
};

void expect_routes(const std::vector<RouteCase>& cases) {
    for (const RouteCase& c : cases) {
        const FileParse parse = parse_router(c.source);
        EXPECT_EQ(routes_of(parse), c.routes) << c.source;
        EXPECT_EQ(refs_of(parse, edge_category::HANDLED_BY), c.refs) << c.source;
    }
}

// Verb words that are not registrations, each beside the registration it
// resembles.
TEST(ElixirRoutes, OnlyStatementsOfARouterRegister) {
    expect_routes({
        {router("scope \"/\", ShopWeb do\n  get \"/users\", UserController, :index\nend\n"), {"GET /users"},
         {"GET /users -> Bare(index)"}},
        // A test's name and body.
        {"defmodule ShopWeb.RouterTest do\n  use ExUnit.Case\n"
         "  test \"resources generates named routes\" do\n"
         "    assert Helpers.user_path(conn, :index) == \"/users\"\n  end\n"
         "  test \"get\" do\n    conn = get(conn, \"/users\")\n    get conn, \"/users\"\n  end\n"
         "  describe \"options\" do\n  end\nend\n",
         {}, {}},
        // A keyword list of a component, in a component module and in a router.
        {"defmodule ShopWeb.Button do\n  use Phoenix.Component\n  attr :method, :string, default: \"get\"\nend\n", {}, {}},
        {router("  attr :method, :string, default: \"get\"\n  plug :put_secure_browser_headers, %{\"x\" => \"delete\"}\n"),
         {}, {}},
        // Documentation, strings and comments of a router.
        {router("  @moduledoc \"\"\"\n  get \"/doc\", DocController, :show\n  \"\"\"\n"
                "  # get \"/old\", OldController, :index\n  @path \"get \\\"/s\\\", C, :s\"\n"),
         {}, {}},
        // A verb that does not begin a statement, or whose path is no literal.
        {router("  x = get \"/y\", C, :y\n  conn |> get(\"/z\")\n  get path, C, :p\n  get \"/a\" <> \"b\", C, :ab\n"),
         {}, {}},
        // Functions and pipelines of a router are not its routes.
        {router("  pipeline :api do\n    put \"/p\", C, :p\n  end\n  def helper do\n    get \"/h\", C, :h\n  end\n"
                "  get \"/top\", C, :top\n"),
         {"GET /top"}, {"GET /top -> Bare(top)"}},
        // A module that uses no router.
        {"defmodule Shop.Cache do\n  use GenServer\n  get \"/x\", C, :x\nend\n", {}, {}},
        {"get \"/file_top\", C, :x\n", {}, {}},
        // A router defined inside a test module registers; the test's calls do not.
        {"defmodule RouterTest do\n  use ExUnit.Case\n  defmodule Router do\n    use Phoenix.Router\n"
         "    get \"/\", PageController, :index\n  end\n  test \"get\" do\n    get(build_conn(), \"/\")\n  end\nend\n",
         {"GET /"}, {"GET / -> Bare(index)"}},
        // Plug.Router: a verb with a do block; the block's statements are not routes.
        {"defmodule Shop.Plug do\n  use Plug.Router\n  get \"/hello\" do\n    put \"/inner\", C, :i\n"
         "    send_resp(conn, 200, \"world\")\n  end\nend\n",
         {"GET /hello"}, {}},
        {"defmodule Shop.Api do\n  use Phoenix.Router, helpers: false\n  delete(\"/x\", C, :drop)\nend\n", {"DELETE /x"},
         {"DELETE /x -> Bare(drop)"}},
    });
}

TEST(ElixirRoutes, ScopesAndBlocks) {
    expect_routes({
        // A block inside a scope closes itself, not the scope.
        {router("scope \"/api\" do\n  pipeline :auth do\n    plug :check\n  end\n  get \"/me\", UserController, :me\nend\n"),
         {"GET /api/me"}, {"GET /api/me -> Bare(me)"}},
        {router("scope \"/api\" do\n  resources \"/users\", UserController do\n    resources \"/posts\", PostController\n"
                "  end\n  get \"/after\", C, :a\nend\nget \"/out\", C, :o\n"),
         {"GET /api/users", "POST /api/users", "PUT /api/users", "PATCH /api/users", "DELETE /api/users",
          "GET /api/posts", "POST /api/posts", "PUT /api/posts", "PATCH /api/posts", "DELETE /api/posts",
          "GET /api/after", "GET /out"},
         {"GET /api/after -> Bare(a)", "GET /out -> Bare(o)"}},
        {router("scope \"/\", ShopWeb do\n  live_session :admin do\n    get \"/admin\", AdminController, :index\n  end\n"
                "end\nif Mix.env() == :dev do\n  scope \"/dev\" do\n    head \"/mailbox\", C, :m\n  end\n"
                "else\n  options \"/prod\", C, :p\nend\n"),
         {"GET /admin", "HEAD /dev/mailbox", "OPTIONS /prod"},
         {"GET /admin -> Bare(index)", "HEAD /dev/mailbox -> Bare(m)", "OPTIONS /prod -> Bare(p)"}},
        // A scope written over several lines, one without a path, one with a path option.
        {router("scope \"/api\",\n    ShopWeb.Api,\n    as: :api do\n  patch \"/u\", C, :u\nend\n"
                "scope ShopWeb do\n  get \"/x\", C, :x\nend\nscope path: \"/v1\", alias: V1 do\n  get \"/y\", C, :y\nend\n"),
         {"PATCH /api/u", "GET /x", "GET /v1/y"}, {"PATCH /api/u -> Bare(u)", "GET /x -> Bare(x)", "GET /v1/y -> Bare(y)"}},
        // The first route of a key wins, resources included.
        {router("get \"/users\", A, :a\nget \"/users\", B, :b\n"), {"GET /users"}, {"GET /users -> Bare(a)"}},
        {router("resources \"/u\", C\nget \"/u\", C, :x\noptions \"/u\"\n"),
         {"GET /u", "POST /u", "PUT /u", "PATCH /u", "DELETE /u", "OPTIONS /u"}, {}},
    });
}

// The path is the first argument's literal, as written; the handler the last
// ":name" of the verb's line after it.
TEST(ElixirRoutes, PathAndHandler) {
    expect_routes({
        {router("get \"/users/:id\", UserController, :show, as: :user\n"), {"GET /users/:id"}, {"GET /users/:id -> Bare(user)"}},
        {router("get \"/a\", C, :h # was :old\n"), {"GET /a"}, {"GET /a -> Bare(h)"}},
        {router("get \"/a\", C, :\n"), {"GET /a"}, {}},
        {router("put \"x\"\n"), {"PUT /x"}, {}},
        {router("get \"\"\n"), {"GET /"}, {}},
        {router("get \"/a\\\"b\", C, :h\n"), {"GET /a\\\"b"}, {"GET /a\\\"b -> Bare(h)"}},
        {router("get \"/a#{@x}\", C, :h\n"), {"GET /a#{@x}"}, {"GET /a#{@x} -> Bare(h)"}},
        // A path closing on a later line names no handler; one opening on a later line is no path.
        {router("get \"/a\nb\", C, :h\n"), {"GET /a\nb"}, {}},
        {router("get\n\"/x\", C, :h\n"), {}, {}},
        {router("get ~p\"/s\", C, :h\nget '/c', C, :h\n"), {}, {}},
        // Words glued to '.', ':' or identifier bytes are no verbs.
        {router("Routes.get \"/a\"\n:get\nget_session \"/d\"\nbackend \"/e\"\n"), {}, {}},
        // Text ending inside a registration.
        {router("get \""), {}, {}},
        {router("resources \"/r"), {}, {}},
        {"defmodule R do\n  use Phoenix.Router\n  get", {}, {}},
    });
}

TEST(ElixirRoutes, JoinScopePath) {
    using Stack = std::vector<std::string_view>;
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

}  // namespace
}  // namespace tarnwick::parse_test
