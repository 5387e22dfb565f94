// Python parses of two files through the Python linker: what the parser
// leaves pending (imports, calls, references) must be what the linker
// resolves across files.
#include <gtest/gtest.h>

#include <algorithm>

#include "linkers/python_linker.h"
#include "python_test_support.h"

namespace tarnwick::python_test {
namespace {

// True when the linked graph holds an edge with exactly this source, target and category, wherever
// it sits.
bool has_edge(const RepoGraph& graph, NodeId from, NodeId to, EdgeCategory category) {
    return std::any_of(graph.edges.begin(), graph.edges.end(), [&](const Edge& edge) {
        return edge.from == from && edge.to == to && edge.category == category;
    });
}

TEST(PythonLinking, RouteHandlerAndCallAcrossFiles) {
    std::vector<FileParse> parses;
    parses.push_back(python_test::parse(
        "from services import load_users, Repo\n\n"
        "@app.route('/users', methods=['GET'])\n"
        "def list_users():\n    return load_users()\n\n"
        "class UserRepo(Repo):\n    pass\n",
        "app"));
    parses.push_back(python_test::parse("def load_users():\n    return []\n\nclass Repo:\n    pass\n", "services"));
    // The parses are moved into link_python, which must resolve app's from-import of load_users
    // and Repo against the services parse.
    const RepoGraph graph = link_python(kRepo, std::move(parses));

    const NodeId handler = id_of(node_kind::FUNCTION, "app::list_users");
    // The route's method comes from methods=['GET'] in the decorator.
    EXPECT_TRUE(has_edge(graph, id_of(node_kind::ROUTE, "GET /users"), handler, edge_category::HANDLED_BY));
    EXPECT_TRUE(has_edge(graph, handler, id_of(node_kind::FUNCTION, "services::load_users"), edge_category::CALLS));
    // UserRepo's pending base reference to Repo lands on the class in services.
    EXPECT_TRUE(has_edge(graph, id_of(node_kind::CLASS, "app::UserRepo"), id_of(node_kind::CLASS, "services::Repo"),
                         edge_category::INHERITS_FROM));
}

}  // namespace
}  // namespace tarnwick::python_test
