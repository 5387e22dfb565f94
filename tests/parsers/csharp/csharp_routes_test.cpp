#include "parsers/code/csharp/csharp_routes.h"

#include <gtest/gtest.h>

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
              (Strings{"GET {id} -> Api::UsersController::Get", "POST / -> Api::UsersController::Create",
                       "GET {id} -> Api::UsersController", "POST / -> Api::UsersController",
                       "ANY api/users -> Api::UsersController"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ROUTE), (Strings{"GET {id}", "POST /", "GET {id}", "POST /", "ANY api/users"}));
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
              (Strings{"GET /health -> Api::Users::Endpoints::Configure", "POST /orders -> Api::Users::Endpoints::Configure",
                       "GET /health -> Api::Users::Endpoints", "POST /orders -> Api::Users::Endpoints"}));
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
