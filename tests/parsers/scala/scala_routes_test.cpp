#include "parsers/code/scala/scala_routes.h"

#include <gtest/gtest.h>

#include "parsers/code/scala/scala_parser.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::scala_test {
namespace {

using namespace parse_test;

Strings routes_of(std::string_view source) {
    const FileParse parse = parsed_or_empty(parse_scala(SharedText(source), "src/Routes.scala", "src::Routes", kRepo));
    Strings out;
    for (const Node& node : parse.nodes) {
        if (parse.nav.kinds.at(node.id) != node_kind::ROUTE) continue;
        EXPECT_EQ(node.confidence, Confidence::Medium);
        out.push_back(parse.nav.qnames.at(node.id));
    }
    EXPECT_TRUE(parse.unresolved.empty());
    EXPECT_TRUE(parse.edges.empty());
    return out;
}

TEST(ScalaRoutes, PathDirective) {
    struct Case {
        std::string source;
        Strings routes;
    };
    const std::vector<Case> cases = {
        {"path(\"users\") ~ path(\"/users\")", {"ANY /users"}},
        {"path(\"api\" / \"users\")", {"ANY /api"}},
        {"path(Segment)", {}},
        {"path(\"users/{id}\")", {}},
        {"path(\"\")", {}},
        {"path(\"a b\")", {}},
        {"pathPrefix(\"api\")", {}},
        {"subpath(\"api\")", {"ANY /api"}},
        {"path(\n  \"users\")", {"ANY /users"}},
        {"path( \"v1/*-x.y:z_\")", {"ANY /v1/*-x.y:z_"}},
        {"path(x\n\"no\")", {}},
        {"path(x) \"no\"", {}},
        {"path(\"" + std::string(256, 'a') + "\")", {"ANY /" + std::string(256, 'a')}},
        {"path(\"" + std::string(257, 'a') + "\")", {}},
        {"path(\"open", {}},
        {"path(", {}},
        {"path(x", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(routes_of(c.source), c.routes) << c.source;
}

TEST(ScalaRoutes, RootPatterns) {
    struct Case {
        std::string source;
        Strings routes;
    };
    const std::vector<Case> cases = {
        {"case GET -> Root / \"users\" / IntVar(id) =>", {"GET /users/:id"}},
        {"case GET -> Root / \"users\" / UUIDVar(id) / \"orders\" =>", {"GET /users/:id/orders"}},
        {"case req @ POST -> Root / \"users\" / name =>", {"POST /users/:name"}},
        {"case GET -> Root =>", {"GET /"}},
        {"case GET -> Root / \"hello\" :? NameMatcher(n) =>", {"GET /hello"}},
        {"case GET -> Root / \"a b\" =>", {"GET /a b"}},
        {"case GET -> Root / \"\" / LongVar (n) =>", {"GET //:id"}},
        {"case DELETE -> Root / IntPathVar =>", {"DELETE /:id"}},
        {"case GET -> Root / LongPathVar(", {"GET /:id"}},
        {"case GET -> Root / \"open", {"GET /"}},
        {"case GET -> Root / 42", {"GET /"}},
        {"case GET->Root", {}},
        {"case TARGET -> Root", {"GET /"}},
        {"case PUT -> Root / \"a\"\ncase PUT -> Root / \"a\"", {"PUT /a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(routes_of(c.source), c.routes) << c.source;
}

TEST(ScalaRoutes, OrderAndSharedSeenSet) {
    EXPECT_EQ(routes_of("case POST -> Root / \"b\" =>\ncase GET -> Root / \"users\" =>\npath(\"users\")\npath(\"a\")\n"
                        "case GET -> Root / \"a\" =>"),
              (Strings{"ANY /users", "ANY /a", "GET /users", "GET /a", "POST /b"}));
    // One scan's route is not made again by the other with the same method.
    EXPECT_EQ(routes_of("path(\"x\")\npath(\"x\")"), Strings{"ANY /x"});
}

}  // namespace
}  // namespace tarnwick::scala_test
