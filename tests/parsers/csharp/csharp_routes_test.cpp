#include "parsers/code/csharp/csharp_routes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "parsers/parse_test_support.h"
#include "parsers/code/csharp/csharp_parser.h"

namespace tarnwick::csharp_test {
namespace {

using namespace parse_test;

FileParse parse_cs(std::string_view source) {
    return parsed_or_empty(parse_csharp(SharedText(source), "Api/Users.cs", "Api::Users", kRepo));
}

std::vector<CsharpRoute> routes(std::string_view text) { return csharp_routes_in(text); }

TEST(CsharpRoutes, UsersControllerExample) {
    const FileParse parse = parse_cs(
        "namespace Api;\n"
        "[ApiController]\n"
        "[Route(\"api/users\")]\n"
        "public class UsersController : ControllerBase {\n"
        "    [HttpGet(\"{id}\")]\n"
        "    public IActionResult Get(int id) => Ok();\n"
        "    [HttpPost]\n"
        "    public IActionResult Create(User user) => Ok();\n"
        "}\n");
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY),
              (Strings{"GET /api/users/{id} -> Api::UsersController::Get", "POST /api/users -> Api::UsersController::Create",
                       "GET /api/users/{id} -> Api::UsersController", "POST /api/users -> Api::UsersController",
                       "ANY api/users -> Api::UsersController"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ROUTE),
              (Strings{"GET /api/users/{id}", "POST /api/users", "GET /api/users/{id}", "POST /api/users", "ANY api/users"}));
    // The route records themselves: Strong, one ROUTE_METHOD cell, named by
    // their qualified name, no parent.
    for (const Node& node : parse.nodes) {
        if (parse.nav.kinds.at(node.id) != node_kind::ROUTE) continue;
        const std::string& qname = parse.nav.qnames.at(node.id);
        EXPECT_EQ(node.confidence, Confidence::Strong);
        EXPECT_EQ(node.cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, qname.substr(0, qname.find(' ')))}));
        EXPECT_EQ(parse.nav.names.at(node.id), qname);
        EXPECT_EQ(parse.nav.parents.count(node.id), 0u);
    }
    for (const Edge& edge : parse.edges) {
        if (edge.category != edge_category::HANDLED_BY) continue;
        EXPECT_EQ(edge.confidence, Confidence::Strong);
    }
}

TEST(CsharpRoutes, TextForms) {
    struct Case {
        std::string text;
        std::vector<CsharpRoute> routes;
    };
    const std::vector<Case> cases = {
        {"[HttpGet(\"\")]", {{"GET", ""}}},
        {"[HttpGet(Name = \"x\")]", {{"GET", "/"}}},
        {"[HttpGet]", {{"GET", "/"}}},
        {"[HttpGet( \"a\")]", {{"GET", "/"}}},
        {"[Authorize, HttpGet(\"a\")]", {}},
        {"// [HttpDelete(\"old\")]", {{"DELETE", "old"}}},
        {"[HttpPut(\"a\")] [HttpPatch(\"b\")] [HttpHead(\"c\")] [HttpOptions(\"d\")] [HttpPost(\"e\")]",
         {{"POST", "e"}, {"PUT", "a"}, {"PATCH", "b"}, {"HEAD", "c"}, {"OPTIONS", "d"}}},
        {"[Route(\"v1/{id:int}\")] [HttpGet(\"x\")]", {{"GET", "x"}, {"ANY", "v1/{id:int}"}}},
        {"[Route(Name)]", {}},
        {"app.MapGet(\"/health\", () => \"ok\"); app.MapPost(\"/items\", Create); g.MapDelete(\"/items/{id}\", D);",
         {{"GET", "/health"}, {"POST", "/items"}, {"DELETE", "/items/{id}"}}},
        {"app.MapPut(\"/a\", x); app.MapPatch(\"/b\", x); app.MapHead(\"/c\", x); app.MapOptions(\"/d\", x);",
         {{"PUT", "/a"}, {"PATCH", "/b"}, {"HEAD", "/c"}, {"OPTIONS", "/d"}}},
        {"app.MapGet (\"/spaced\", x); MapGet(\"/bare\", x); app.MapGroup(\"/api\").MapGet(\"/in\", x);", {{"GET", "/in"}}},
        // A needle whose closing quote never comes makes no route.
        {"[HttpGet(\"open", {}},
        {"[HttpGet(\"open [HttpGet]", {{"GET", "/"}}},
        {"[HttpGet] [HttpGet(\"open", {{"GET", "/"}}},
        {"[Route(\"a\")] [Route(\"", {{"ANY", "a"}}},
        {"app.MapGet(\"", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(routes(c.text), c.routes) << c.text;
}

TEST(CsharpRoutes, MinimalApiInsideAType) {
    const FileParse parse = parse_cs(
        "var app = builder.Build();\n"
        "app.MapGet(\"/top\", () => \"not scanned\");\n"
        "public static class Endpoints {\n"
        "    public static void Configure(WebApplication app) {\n"
        "        app.MapGet(\"/health\", () => \"ok\");\n"
        "        app.MapGroup(\"/api\").MapPost(\"/orders\", Create);\n"
        "    }\n"
        "}\n");
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY),
              (Strings{"GET /health -> Api::Users::Endpoints::Configure", "POST /api/orders -> Api::Users::Endpoints::Configure",
                       "GET /health -> Api::Users::Endpoints", "POST /api/orders -> Api::Users::Endpoints"}));
}

// The paths an action serves: the controller's [Route] joined with the
// action's template; the class-level scan's repeat carries the same path.
TEST(CsharpRoutes, ControllerPrefixes) {
    struct Case {
        std::string source;
        Strings routes;  // route qualified names, in the order made
    };
    const std::vector<Case> cases = {
        {"[Route(\"api/[controller]\")] public class OrdersController { [HttpGet(\"{id}\")] public O Get(int id) => null; }",
         {"GET /api/Orders/{id}", "GET /api/Orders/{id}", "ANY api/[controller]"}},
        {"[Route(\"api/[controller]/\")] class Orders { [HttpGet(\"/{id}\")] void Get() {} }",
         {"GET /{id}", "GET /{id}", "ANY api/[controller]/"}},
        {"[Route(\"/api/x/\")] class C { [HttpPost(\"y\")] void M() {} }", {"POST /api/x/y", "POST /api/x/y", "ANY /api/x/"}},
        // An absolute action template replaces the prefix.
        {"[Route(\"api/v\")] class C { [HttpGet(\"~/health\")] void H() {} }", {"GET /health", "GET /health", "ANY api/v"}},
        // A verb attribute without a path maps the prefix itself.
        {"[Route(\"api/items\")] class ItemsController { [HttpGet] void All() {} }",
         {"GET /api/items", "GET /api/items", "ANY api/items"}},
        // Without a template on the action or its types the action is reached
        // through a conventional route mapped elsewhere: no route here.
        {"class C { [HttpGet] void All() {} }", {}},
        {"class C { [HttpGet(\"all\")] void All() {} }", {"GET all", "GET all"}},
        // [action] and a method-level [Route].
        {"[Route(\"api/[controller]/[action]\")] class ShopController { [HttpGet] void List() {} }",
         {"GET /api/Shop/List", "GET /api/Shop/List", "ANY api/[controller]/[action]"}},
        {"[Route(\"api/shop\")] class S { [Route(\"[action]/{id}\")] void Find() {} }",
         {"ANY /api/shop/Find/{id}", "ANY api/shop", "ANY /api/shop/Find/{id}"}},
        // Nested types: outermost first.
        {"[Route(\"a\")] class A { [Route(\"b\")] class B { [HttpGet(\"c\")] void M() {} } }",
         {"GET /a/b/c", "GET /a/b/c", "ANY b", "GET /a/b/c", "ANY a", "ANY b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(qnames_of_kind(parse_cs(c.source), node_kind::ROUTE), c.routes) << c.source;
}

// Minimal APIs: a group variable prefixes the registrations made on it, a
// group made from another group extends it, and a chained .MapGroup(...)
// prefixes the calls after it.
TEST(CsharpRoutes, MinimalApiGroups) {
    struct Case {
        std::string body;
        Strings routes;  // the method-level routes
    };
    const std::vector<Case> cases = {
        {"var g = app.MapGroup(\"/api/catalog\"); g.MapGet(\"/items/{id:int}\", GetItem);",
         {"GET /api/catalog/items/{id:int}"}},
        {"var api = app.MapGroup(\"api/catalog\").HasApiVersion(1.0);\n api.MapGet(\"/items\", All);",
         {"GET /api/catalog/items"}},
        {"var g = app.MapGroup(\"/api\").MapGroup(\"v1/\"); g.MapPost(\"/orders\", Create);", {"POST /api/v1/orders"}},
        {"var api = app.MapGroup(\"/api\"); var v2 = api.MapGroup(\"/v2\"); v2.MapDelete(\"/x\", D); api.MapGet(\"/y\", Y);",
         {"GET /api/y", "DELETE /api/v2/x"}},
        {"app.MapGroup(\"/admin\")\n   .RequireAuthorization()\n   .MapGet(\"/users\", Users);", {"GET /admin/users"}},
        {"app.MapGet(\"/plain\", P); other.MapGet(\"/o\", O);", {"GET /plain", "GET /o"}},
        {"var g = app.MapGroup(Prefix); g.MapGet(\"/unknown\", U);", {"GET /unknown"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_cs("static class E { static void Map(WebApplication app) { " + c.body + " } }\n");
        Strings method_routes;
        for (const std::string& edge : edges_of(parse, edge_category::HANDLED_BY)) {
            if (edge.ends_with("::Map")) method_routes.push_back(edge.substr(0, edge.find(" -> ")));
        }
        EXPECT_EQ(method_routes, c.routes) << c.body;
    }
}

// Which text maps a route, each lookalike beside the registration it
// resembles; every HANDLED_BY edge of the file is compared.
TEST(CsharpRoutes, RegistrationsAndTheirLookalikes) {
    struct Case {
        std::string source;
        Strings handled_by;
    };
    const std::vector<Case> cases = {
        // An action of a controller without [Route]: a conventional route
        // registered elsewhere reaches it, so it maps no path here.
        {"public class AccountController : Controller {\n"
         "    [HttpGet]\n    public IActionResult Logout() => View();\n"
         "    [HttpPost]\n    [ValidateAntiForgeryToken]\n    public IActionResult Login(LoginModel m) => View();\n"
         "}\n",
         {}},
        // The same actions under an attribute-routed controller.
        {"[Route(\"api/[controller]\")]\n[ApiController]\npublic class OrdersController : ControllerBase {\n"
         "    [HttpGet]\n    public IActionResult List() => Ok();\n"
         "    [HttpGet(\"{id}\")]\n    public IActionResult Get(int id) => Ok();\n"
         "}\n",
         {"GET /api/Orders -> Api::Users::OrdersController::List",
          "GET /api/Orders/{id} -> Api::Users::OrdersController::Get", "GET /api/Orders -> Api::Users::OrdersController",
          "GET /api/Orders/{id} -> Api::Users::OrdersController", "ANY api/[controller] -> Api::Users::OrdersController"}},
        // A group, then comments and blank lines, then its registrations; the
        // handler named by a method of the file handles its route.
        {"public static class CatalogApi {\n"
         "    public static IEndpointRouteBuilder MapCatalogApi(this IEndpointRouteBuilder app) {\n"
         "        var api = app.MapGroup(\"api/catalog\").HasApiVersion(1.0);\n"
         "\n"
         "        // Routes for querying catalog items.\n"
         "        api.MapGet(\"/items\", GetAllItems);\n"
         "        /* Routes for changing them: see\n           the admin.MapGroup(\"/old\") notes. */\n"
         "        api.MapPost(\"/items\", async (CatalogItem item) => Results.Ok(item));\n"
         "        return app;\n"
         "    }\n"
         "    public static Task<IResult> GetAllItems() => null;\n"
         "}\n",
         {"GET /api/catalog/items -> Api::Users::CatalogApi::GetAllItems",
          "POST /api/catalog/items -> Api::Users::CatalogApi::MapCatalogApi",
          "GET /api/catalog/items -> Api::Users::CatalogApi", "POST /api/catalog/items -> Api::Users::CatalogApi"}},
        // A group written with its leading "/" and no comment.
        {"static class E { static void Map(WebApplication app) {\n"
         "    var api = app.MapGroup(\"/api/catalog\");\n    api.MapGet(\"/items\", () => Results.Ok());\n} }\n",
         {"GET /api/catalog/items -> Api::Users::E::Map", "GET /api/catalog/items -> Api::Users::E"}},
        // A chain broken by a comment that names another group.
        {"static class E { static void Map(WebApplication app) {\n"
         "    app.MapGroup(\"/a\") // was .MapGroup(\"/old\")\n       .MapGet(\"/x\", () => 1);\n} }\n",
         {"GET /a/x -> Api::Users::E::Map", "GET /a/x -> Api::Users::E"}},
    };
    for (const Case& c : cases) EXPECT_EQ(edges_of(parse_cs(c.source), edge_category::HANDLED_BY), c.handled_by) << c.source;
}

// A chain is read back over comments only as far as over code: a group
// further back than the bound does not prefix the call, and many comments
// before many calls are each read a bounded number of times.
TEST(CsharpRoutes, ChainsReadOverCommentsWithinTheirBound) {
    std::string far = "static class E { static void Map(WebApplication app) {\napp.MapGroup(\"/a\")\n";
    for (int i = 0; i < 100000; ++i) far += "// step.\n";
    far += "   .MapGet(\"/x\", () => 1);\n} }\n";
    EXPECT_EQ(qnames_of_kind(parse_cs(far), node_kind::ROUTE), (Strings{"GET /x", "GET /x"}));

    std::string many = "static class E { static void Map(WebApplication app) {\nvar g = app.MapGroup(\"/g\");\n";
    for (int i = 0; i < 5000; ++i) many += "/* a. */ // b.\n/* c. */ g.MapGet(\"/x\", () => 1);\n";
    many += "} }\n";
    const Strings routes = qnames_of_kind(parse_cs(many), node_kind::ROUTE);
    EXPECT_EQ(routes.size(), 10000u);
    EXPECT_TRUE(std::all_of(routes.begin(), routes.end(), [](const std::string& r) { return r == "GET /g/x"; }));
}

// The method a handler name leads to: the registering method's type first,
// then a type named by the qualifier, then the one type declaring the name;
// anything else (a lambda, a variable, a name two types declare, a call)
// stays with the registering method.
TEST(CsharpRoutes, NamedHandlers) {
    struct Case {
        std::string registration;
        std::string handler;  // the qualified name the route's method-scan edge leads to
    };
    const std::string others =
        "static class Handlers { public static IResult List() => null; public static IResult Twice() => null; }\n"
        "static class More { public static IResult Twice() => null; public static IResult Only() => null; }\n";
    const std::vector<Case> cases = {
        {"g.MapGet(\"/a\", Own)", "Api::Users::E::Own"},
        {"g.MapGet(\"/a\",\n   Own )", "Api::Users::E::Own"},
        {"g.MapGet(\"/a\", List)", "Api::Users::Handlers::List"},
        {"g.MapGet(\"/a\", Handlers.List)", "Api::Users::Handlers::List"},
        {"g.MapGet(\"/a\", Api.Handlers.Twice)", "Api::Users::Handlers::Twice"},
        {"g.MapGet(\"/a\", Only)", "Api::Users::More::Only"},
        {"g.MapGet(\"/a\", Twice)", "Api::Users::E::Map"},
        {"g.MapGet(\"/a\", Other.List)", "Api::Users::E::Map"},
        {"g.MapGet(\"/a\", Missing)", "Api::Users::E::Map"},
        {"g.MapGet(\"/a\", () => Own())", "Api::Users::E::Map"},
        {"g.MapGet(\"/a\", Own())", "Api::Users::E::Map"},
        {"g.MapGet(\"/a\", Own).WithName(\"x\")", "Api::Users::E::Own"},
        {"g.MapGet(\"/a\", (Delegate)Own)", "Api::Users::E::Map"},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_cs("static class E {\n static void Map(WebApplication g) { " + c.registration +
                                         "; }\n static IResult Own() => null;\n}\n" + others);
        EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY),
                  (Strings{"GET /a -> " + c.handler, "GET /a -> Api::Users::E"}))
            << c.registration;
    }
}

TEST(CsharpRoutes, EveryEnclosingTypeHandlesTheRouteAgain) {
    const FileParse parse = parse_cs(
        "class Outer { class Inner { [HttpGet(\"x\")] void M() { } } }\n"
        "interface IApi { [HttpDelete(\"y\")] void Remove(); }\n"
        "[HttpGet(\"z\")] record Dto(int Id);\n");
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY),
              (Strings{"GET x -> Api::Users::Outer::Inner::M", "GET x -> Api::Users::Outer::Inner", "GET x -> Api::Users::Outer",
                       "DELETE y -> Api::Users::IApi::Remove", "DELETE y -> Api::Users::IApi"}));
}

}  // namespace
}  // namespace tarnwick::csharp_test
