// Java routes: mapping annotations read from the text of each type and
// method (Strong, handled by it) and routing-library calls found in the
// whole file text (Medium, no handler).
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "java_test_support.h"

namespace tarnwick::java_test {
namespace {

struct RouteSeen {
    std::string qname;
    Confidence confidence;
    std::string method_cell;
    bool operator==(const RouteSeen&) const = default;
};

std::vector<RouteSeen> routes_of(const FileParse& p) {
    std::vector<RouteSeen> out;
    for (const Node& node : p.nodes) {
        if (p.nav.kinds.at(node.id) != node_kind::ROUTE) continue;
        EXPECT_EQ(node.cells.size(), 1u);
        out.push_back({p.nav.qnames.at(node.id), node.confidence, cell_text(node, cell_type::ROUTE_METHOD).value_or("?")});
    }
    return out;
}

Strings route_names(const FileParse& p) { return qnames_of_kind(p, node_kind::ROUTE); }

constexpr std::string_view api = "src::shop::Api";

std::string q(std::string_view rest) { return std::string(api) + "::" + std::string(rest); }

TEST(JavaAnnotationRoutes, MethodRouteIsFoundByTheMethodAndAgainByItsClass) {
    const FileParse p = parse(
        "@RestController\nclass Users {\n"
        "  @GetMapping(\"/users/{id}\")\n"
        "  User get(@PathVariable(\"id\") long id) { return null; }\n"
        "}\n");
    const std::vector<RouteSeen> expected{
        {"GET /users/{id}", Confidence::Strong, "GET"},
        {"GET /users/{id}", Confidence::Strong, "GET"},
    };
    EXPECT_EQ(routes_of(p), expected);
    EXPECT_EQ(edges_of(p, edge_category::HANDLED_BY),
              (Strings{"GET /users/{id} -> " + q("Users::get"), "GET /users/{id} -> " + q("Users")}));
    EXPECT_TRUE(p.unresolved.empty());
}

TEST(JavaAnnotationRoutes, SpringMicronautAndJaxRsTables) {
    struct Case {
        std::string_view source;
        Strings routes;  // "method path -> handler" in the order made
    };
    const Case cases[] = {
        {"@RequestMapping(\"/api\") class C { @GetMapping(\"/orders\") void list() {} }",
         {"GET /api/orders -> C::list", "GET /api/orders -> C", "ANY /api -> C"}},
        {"class C { @RequestMapping(value = \"/x\", method = RequestMethod.POST) void x() {} }",
         {"ANY /x -> C::x", "ANY /x -> C"}},
        {"class C { @PostMapping(\"/a\") @PutMapping(\"/b\") void m() {} }",
         {"POST /a -> C::m", "PUT /b -> C::m", "POST /a -> C", "PUT /b -> C"}},
        {"class C { @DeleteMapping(\"/d\") void d() {} @PatchMapping(\"/p\") void p() {} }",
         {"DELETE /d -> C::d", "PATCH /p -> C::p", "DELETE /d -> C", "PATCH /p -> C"}},
        {"@Controller(\"/books\") class B { @Get(\"/{id}\") Book one() { return null; } }",
         {"GET /books/{id} -> B::one", "GET /books/{id} -> B", "ANY /books -> B"}},
        {"class M { @Head(\"/h\") void h() {} @Options(\"/o\") void o() {} @Put(\"/u\") void u() {} }",
         {"HEAD /h -> M::h", "OPTIONS /o -> M::o", "PUT /u -> M::u", "PUT /u -> M", "HEAD /h -> M",
          "OPTIONS /o -> M"}},
        {"@Path(\"/users\") class R { @GET @Path(\"/{id}\") User one() {} @POST void add() {} }",
         {"GET /users/{id} -> R::one", "GET /users -> R"}},
        {"class R { @DELETE @Path(\"/x\") void del() {} }", {"DELETE /x -> R::del", "DELETE /x -> R"}},
        {"class R { @Path(\"/x\") void any() {} }", {"ANY /x -> R::any", "ANY /x -> R"}},
        // Without an argument list the annotation maps the empty path.
        {"class L { @GetMapping List<X> all() { log.info(\"listing\"); return null; } }",
         {"GET  -> L::all", "GET  -> L"}},
        {"class L { @GetMapping void all() { run(); } }", {"GET  -> L::all", "GET  -> L"}},
        {"class E { @GetMapping(\"\") void e() {} }", {"GET  -> E::e", "GET  -> E"}},
        // An interface method without a body still has its route.
        {"interface Api { @GetMapping(\"/ping\") String ping(); }", {"GET /ping -> Api::ping", "GET /ping -> Api"}},
        // A type without a body field is not scanned.
        {"@GetMapping(\"/x\") class", {}},
    };
    for (const Case& c : cases) {
        const FileParse p = parse(c.source);
        Strings seen;
        for (const Edge& edge : p.edges) {
            if (edge.category != edge_category::HANDLED_BY) continue;
            std::string handler = qname_of(p, edge.to);
            handler = handler.substr(std::min(handler.size(), api.size() + 2));
            std::string route = qname_of(p, edge.from);
            route += " -> ";
            route += handler;
            seen.push_back(std::move(route));
        }
        EXPECT_EQ(seen, c.routes) << c.source;
        EXPECT_EQ(route_names(p).size(), c.routes.size()) << c.source;
    }
}

// "@Path" is that annotation only, and an annotation reads its path from its
// own argument list alone: never from a parameter annotation, a log line or a
// default value after it.
TEST(JavaAnnotationRoutes, PathComesOnlyFromTheAnnotationsOwnArguments) {
    struct Case {
        std::string_view source;
        Strings routes;  // route qualified names, in the order made
    };
    const Case cases[] = {
        {"class O { @GetMapping(\"/x\") Owner find(@PathVariable(\"ownerId\") int ownerId) { return null; } }",
         {"GET /x", "GET /x"}},
        {"class O { Owner find(@PathVariable(\"ownerId\") int ownerId) { return null; } }", {}},
        {"class O { Owner find(@PathParam(\"id\") int id) { return null; } }", {}},
        {"class O { @Path(\"/x\") @GET Owner find(@PathParam(\"id\") int id) { return null; } }", {"GET /x", "GET /x"}},
        {"class O { @Path (\"/spaced\") void s() {} }", {"ANY /spaced", "ANY /spaced"}},
        {"class O { @PostMapping void create(Owner o) { log.info(\"saving\"); } }", {"POST ", "POST "}},
        {"class O { @GetMapping List<O> page(@RequestParam(defaultValue = \"0\") int page) { return null; } }",
         {"GET ", "GET "}},
        {"class O { @GetMapping() void e() { log.debug(\"Calculation for {}\", x); } }", {"GET ", "GET "}},
        {"class O { @GetMapping(produces = \"application/json\") void j() {} }", {"GET ", "GET "}},
        {"class O { @GetMapping(path = \"/p\", produces = \"application/json\") void p() {} }", {"GET /p", "GET /p"}},
        {"class O { @GetMapping(produces = \"text/plain\", value = \"/v\") void v() {} }", {"GET /v", "GET /v"}},
        {"class O { @GetMapping({\"/a\", \"/b\"}) void a() {} }", {"GET /a", "GET /a"}},
        {"class O { @GetMapping(value = {\"/c\"}) void c() {} }", {"GET /c", "GET /c"}},
        // A path given as an expression cannot be read: no route.
        {"class O { @GetMapping(Paths.OWNERS) void k() { log.info(\"/not-this\"); } }", {}},
        // An argument list that never closes gives nothing.
        {"class O { @GetMapping(\"/open\" void u() {} }", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(route_names(parse(c.source)), c.routes) << c.source;
}

// A method's route serves its types' mapping paths joined with its own, with
// one "/" between parts; the class-level scan's repeat carries the same path,
// so one route id has both HANDLED_BY edges.
TEST(JavaAnnotationRoutes, MethodRoutesJoinTheirTypesPrefixes) {
    struct Case {
        std::string_view source;
        Strings routes;  // route qualified names, in the order made
    };
    const Case cases[] = {
        {"@RequestMapping(\"/owners\") class O { @GetMapping(\"/{ownerId}\") void f() {} }",
         {"GET /owners/{ownerId}", "GET /owners/{ownerId}", "ANY /owners"}},
        {"@RequestMapping(\"/owners/\") class O { @GetMapping(\"/{ownerId}\") void f() {} }",
         {"GET /owners/{ownerId}", "GET /owners/{ownerId}", "ANY /owners/"}},
        {"@RequestMapping(\"owners\") class O { @GetMapping(\"{ownerId}\") void f() {} }",
         {"GET owners/{ownerId}", "GET owners/{ownerId}", "ANY owners"}},
        {"@RequestMapping(\"/\") class O { @GetMapping(\"/x\") void f() {} }", {"GET /x", "GET /x", "ANY /"}},
        // A mapping without a path maps the prefix itself.
        {"@RequestMapping(\"/owners\") class O { @PostMapping void create() {} }",
         {"POST /owners", "POST /owners", "ANY /owners"}},
        {"@RequestMapping(path = \"/api\", produces = \"x\") class O { @GetMapping(\"/\") void f() {} }",
         {"GET /api", "GET /api", "ANY /api"}},
        {"@RestController class O { @GetMapping(\"/x\") void f() {} }", {"GET /x", "GET /x"}},
        // Nested types: outermost first.
        {"@RequestMapping(\"/a\") class A { @RequestMapping(\"b\") class B { @GetMapping(\"c\") void f() {} } }",
         {"GET /a/b/c", "GET /a/b/c", "ANY b", "GET /a/b/c", "ANY /a"}},
        {"@RequestMapping(\"/a\") class A { class B { @GetMapping(\"/c\") void f() {} } }",
         {"GET /a/c", "GET /a/c", "GET /a/c", "ANY /a"}},
        // JAX-RS on the class and the method; Micronaut controllers.
        {"@Path(\"/users\") class R { @GET @Path(\"{id}\") void one() {} }", {"GET /users/{id}", "GET /users"}},
        {"@Controller(\"/books\") class B { @Post void add() {} @Get(\"/{id}\") void one() {} }",
         {"GET /books/{id}", "GET /books/{id}", "ANY /books"}},
        // A prefix that cannot be read leaves the method's path as written.
        {"@RequestMapping(Paths.OWNERS) class O { @GetMapping(\"/x\") void f() {} }", {"GET /x", "GET /x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(route_names(parse(c.source)), c.routes) << c.source;
}

TEST(JavaAnnotationRoutes, EachRowGivesOneRoutePerDeclaration) {
    const FileParse p = parse(
        "class C {\n"
        "  @GetMapping(\"/a\") void a() {}\n"
        "  @GetMapping(\"/b\") void b() {}\n"
        "}\n");
    EXPECT_EQ(route_names(p), (Strings{"GET /a", "GET /b", "GET /a"}));
}

TEST(JavaAnnotationRoutes, NestedTypesAreScannedBeforeTheirEnclosingType) {
    const FileParse p = parse(
        "@RequestMapping(\"/outer\") class Outer {\n"
        "  @RequestMapping(\"/inner\") class Inner { @PostMapping(\"/p\") void p() {} }\n"
        "}\n");
    EXPECT_EQ(edges_of(p, edge_category::HANDLED_BY),
              (Strings{"POST /outer/inner/p -> " + q("Outer::Inner::p"), "POST /outer/inner/p -> " + q("Outer::Inner"),
                       "ANY /inner -> " + q("Outer::Inner"), "POST /outer/inner/p -> " + q("Outer"),
                       "ANY /outer -> " + q("Outer")}));
}

struct TextCase {
    std::string_view source;
    Strings routes;
};

void expect_text_routes(std::span<const TextCase> cases) {
    for (const TextCase& c : cases) {
        const FileParse p = parse(c.source, "src/shop/Api.kt");
        EXPECT_EQ(route_names(p), c.routes) << c.source;
        for (const Node& node : p.nodes) {
            if (p.nav.kinds.at(node.id) == node_kind::ROUTE) {
                EXPECT_EQ(node.confidence, Confidence::Medium) << c.source;
            }
        }
        EXPECT_TRUE(edges_of(p, edge_category::HANDLED_BY).empty()) << c.source;
        EXPECT_TRUE(p.unresolved.empty()) << c.source;
    }
}

TEST(JavaTextRoutes, RoutingBlocks) {
    const TextCase cases[] = {
        {"routing { get(\"/health\") { call.respond(ok) } }", {"GET /health"}},
        {"get(\"/a\" ) {", {"GET /a"}},
        {"get(\"/a\")\n{", {"GET /a"}},
        {"get(\"/a\")\u00a0\u3000{", {"GET /a"}},
        {"route(get(\"/a\")) {", {"GET /a"}},
        {"router.get(\"/a\") {", {}},
        {"target(\"/a\") {", {}},
        {"_get(\"/a\") {", {}},
        {"get(\"a\") {", {}},
        {"get(\"\") {", {}},
        {"get(\"/a\") x {", {}},
        {"get(\"/a\")", {}},
        {"post(\"/p\") { } put(\"/u\") { } patch(\"/pa\") { } delete(\"/d\") { } head(\"/h\") { } options(\"/o\") { }",
         {"POST /p", "PUT /u", "PATCH /pa", "DELETE /d", "HEAD /h", "OPTIONS /o"}},
        // Rows run in method order, each over the whole text.
        {"post(\"/p\") { } get(\"/g\") { }", {"GET /g", "POST /p"}},
        {"get(\"/a\") { } get(\"/a\") { }", {"GET /a"}},
        // A backslash takes the next byte, quote included, into the path.
        {"get(\"/a\\\"b\") {", {"GET /a\\\"b"}},
        // An unterminated string ends its own row; the later rows still run.
        {"post(\"/p\") { } get(\"/a", {"POST /p"}},
        {"get(\"/a\") { } get(\"/b", {"GET /a"}},
    };
    expect_text_routes(cases);
}

TEST(JavaTextRoutes, UpperCaseCallsAndRegistrations) {
    const TextCase cases[] = {
        {"app.GET(\"/x\", h)", {"GET /x"}},
        {"r.DELETE(\"/x\")", {"DELETE /x"}},
        {"app.get(\"/x\", ctx -> ok)", {"GET /x"}},
        {"app.get(\"/x\" , h)", {"GET /x"}},
        {"app.post(\"/x\",h); app.post(\"/x\", g);", {"POST /x"}},
        {"client.get(\"/x\")", {}},
        {"app.get(\"x\", h)", {}},
        // Found by two scans, the one route is made twice.
        {"app.GET(\"/x\", h)\nget(\"/x\") {", {"GET /x", "GET /x"}},
    };
    expect_text_routes(cases);
}

TEST(JavaTextRoutes, AnnotationAndTextScansDoNotDeduplicateEachOther) {
    const FileParse p = parse("class C { @GetMapping(\"/x\") void x() { app.get(\"/x\", h); } }");
    EXPECT_EQ(route_names(p), (Strings{"GET /x", "GET /x", "GET /x"}));
    EXPECT_EQ(edges_of(p, edge_category::HANDLED_BY).size(), 2u);
}

}  // namespace
}  // namespace tarnwick::java_test
