/*
 * Tests that subgraph copies a MergedGraph and keeps only the listed node ids. Each graph keeps
 * its repo id even when emptied. Nodes, cells, names, qnames, parent and child links, edges and
 * cross edges survive only where the nodes they join are kept. All three tests share one fixture:
 * a class with two methods, a second graph and two cross edges.
 */
#include "queries/subgraph.h"

#include <gtest/gtest.h>

#include "queries/graph_fixture.h"

namespace tarnwick {
namespace {

using namespace fixture;

MergedGraph class_with_two_methods() {
    MergedGraph m;
    m.graphs.resize(2);
    m.graphs[0].repo = 11;
    m.graphs[1].repo = 22;
    RepoGraph& g = m.graphs[0];
    add(g, 1, "C", "m::C", node_kind::CLASS, "m.py", 0, 9);
    add(g, 2, "f", "m::C::f", node_kind::METHOD);
    add(g, 3, "g", "m::C::g", node_kind::METHOD);
    // Parent links point from each method to class 1, and class 1's child list holds both methods.
    g.nav.parents = {{2, 1}, {3, 1}};
    g.nav.children = {{1, {2, 3}}};
    link(g, 1, 2, edge_category::DEFINES);
    link(g, 2, 3, edge_category::CALLS);
    g.module_index["m"] = 1;
    g.properties.insert(2);
    add(m.graphs[1], 9, "h", "n::h", node_kind::FUNCTION);
    m.cross_edges = {edge(2, 9, edge_category::HTTP_CALLS), edge(1, 2, edge_category::USES)};
    return m;
}

TEST(Subgraph, EmptyIdListKeepsGraphCountAndRepos) {
    const MergedGraph m = class_with_two_methods();
    const MergedGraph s = subgraph(m, {});
    ASSERT_EQ(s.graphs.size(), 2u);
    RepoGraph empty;
    empty.repo = 11;
    EXPECT_EQ(s.graphs[0], empty);
    empty.repo = 22;
    EXPECT_EQ(s.graphs[1], empty);
    EXPECT_TRUE(s.cross_edges.empty());
}

TEST(Subgraph, MethodWithoutItsClassLosesParentLink) {
    const MergedGraph m = class_with_two_methods();
    // The repeated 3 and the unknown 777 add nothing.
    const std::vector<NodeId> ids{2, 3, 3, 777};
    const MergedGraph s = subgraph(m, ids);
    const RepoGraph& g = s.graphs[0];
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[0].id, 2u);
    EXPECT_EQ(g.nav.names.size(), 2u);
    EXPECT_EQ(g.nav.qnames.at(3), "m::C::g");
    // Node 1 is not kept, so both methods lose their parent link, and the class's child list goes
    // with them.
    EXPECT_TRUE(g.nav.parents.empty());
    EXPECT_TRUE(g.nav.children.empty());
    // DEFINES 1 to 2 loses its class end, while CALLS 2 to 3 joins two kept nodes and stays.
    ASSERT_EQ(g.edges.size(), 1u);
    EXPECT_EQ(g.edges[0].category, edge_category::CALLS);
    // The only module entry points at the dropped class node 1.
    EXPECT_TRUE(g.module_index.empty());
    EXPECT_TRUE(g.properties.empty());
    EXPECT_TRUE(s.cross_edges.empty());
}

TEST(Subgraph, ChildListReducedToKeptChildrenAndCrossEdgesFiltered) {
    const MergedGraph m = class_with_two_methods();
    const std::vector<NodeId> ids{1, 2, 9};
    const MergedGraph s = subgraph(m, ids);
    const RepoGraph& g = s.graphs[0];
    // Method 3 is dropped from class 1's children, while the kept method 2 stays.
    EXPECT_EQ(g.nav.children.at(1), (std::vector<NodeId>{2}));
    EXPECT_EQ(g.nav.parents, (FlatMap<NodeId, NodeId>{{2, 1}}));
    EXPECT_EQ(g.nodes[0].cells, m.graphs[0].nodes[0].cells);
    // Both cross edges, 2 to 9 and 1 to 2, join kept nodes, so both stay, in order.
    EXPECT_EQ(s.cross_edges, m.cross_edges);
    EXPECT_EQ(s.graphs[1].nodes.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
