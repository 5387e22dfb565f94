/*
 * Tests cross_stack_trace, which follows flow edges forward from a node found by qname or name. It
 * reports each hop with depth, mechanism, whether it crosses repositories, and the target's kind
 * and location. It also tests governing_docs, which lists the nodes with a DOCUMENTS edge into a
 * target. The two_services fixture chains a CALLS edge, an HTTP_CALLS cross edge and a HANDLED_BY
 * edge over two repositories.
 */
#include "queries/cross_stack.h"

#include <gtest/gtest.h>

#include "queries/graph_fixture.h"

namespace tarnwick {
namespace {

using namespace fixture;

// A CALLS B in repository 1, B HTTP_CALLS C across, C HANDLED_BY D in repository 2.
MergedGraph two_services() {
    MergedGraph m;
    m.graphs.resize(2);
    // Distinct repository ids make the B to C hop cross-service while the other two hops stay
    // inside one repository.
    m.graphs[0].repo = 100;
    m.graphs[1].repo = 200;
    add(m.graphs[0], 1, "A", "web::A", node_kind::FUNCTION);
    add(m.graphs[0], 2, "B", "web::B", node_kind::FUNCTION);
    add(m.graphs[1], 3, "C", "GET /x", node_kind::ROUTE, "api.py", 9, 12);
    add(m.graphs[1], 4, "D", "api::D", node_kind::FUNCTION);
    link(m.graphs[0], 1, 2, edge_category::CALLS);
    link(m.graphs[1], 3, 4, edge_category::HANDLED_BY);
    m.cross_edges = {edge(2, 3, edge_category::HTTP_CALLS)};
    return m;
}

TEST(CrossStackTrace, HopsAcrossServices) {
    const MergedGraph m = two_services();
    const GraphIndex index = build_graph_index(m);
    const auto hops = *cross_stack_trace(m, index, "A", 6);
    ASSERT_EQ(hops.size(), 3u);
    const struct {
        std::uint64_t depth;
        std::string_view mechanism;
        bool cross;
        std::string_view from, to;
    } expected[] = {{1, "CALLS", false, "web::A", "web::B"},
                    {2, "HTTP_CALLS", true, "web::B", "GET /x"},
                    {3, "HANDLED_BY", false, "GET /x", "api::D"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hops[i].depth, expected[i].depth);
        EXPECT_EQ(hops[i].mechanism, expected[i].mechanism);
        EXPECT_EQ(hops[i].cross_service, expected[i].cross);
        EXPECT_EQ(hops[i].from_qname, expected[i].from);
        EXPECT_EQ(hops[i].to_qname, expected[i].to);
    }
    EXPECT_EQ(hops[1].to_kind, "ROUTE");
    EXPECT_EQ(hops[1].to_file, "api.py");
    EXPECT_EQ(hops[1].to_line, 9);
    // The depth caps the hop count: 2 keeps the first two hops, and 0 keeps none.
    EXPECT_EQ(cross_stack_trace(m, index, "A", 2)->size(), 2u);
    EXPECT_TRUE(cross_stack_trace(m, index, "A", 0)->empty());
}

TEST(CrossStackTrace, CyclesDuplicatesAndUnknownTargets) {
    MergedGraph m = two_services();
    // The edge from B back to A adds no hop, because A is already visited.
    link(m.graphs[0], 2, 1, edge_category::CALLS);
    // B is reported once, via CALLS, even though this QUEUE_FLOWS cross edge also reaches it and
    // is listed first.
    m.cross_edges.insert(m.cross_edges.begin(), edge(1, 2, edge_category::QUEUE_FLOWS));
    // A target id that belongs to no graph still yields a hop.
    m.cross_edges.push_back(edge(4, 999, edge_category::CALLS));
    const GraphIndex index = build_graph_index(m);
    const auto hops = *cross_stack_trace(m, index, "web::A", 10);
    ASSERT_EQ(hops.size(), 4u);
    EXPECT_EQ(hops[0].mechanism, "CALLS");
    // The unknown target is shown by its id with kind UNKNOWN. Since it has no repository, its
    // repository differs from D's and the hop counts as cross-service.
    EXPECT_EQ(hops[3].to_qname, "(unknown:999)");
    EXPECT_EQ(hops[3].to_kind, "UNKNOWN");
    EXPECT_TRUE(hops[3].cross_service);
    EXPECT_EQ(cross_stack_trace(MergedGraph{}, build_graph_index(MergedGraph{}), "A", 3).error(),
              "no node with qname/name `A`");
}

TEST(GoverningDocs, EachSectionOnce) {
    MergedGraph m = two_services();
    add(m.graphs[1], 7, "Usage", "docs::Usage", node_kind::DOC_SECTION, "README.md", 4, 8);
    add(m.graphs[1], 8, "API", "docs::API", node_kind::DOC_SECTION);
    // Node 8 documents the route both in its graph and through a cross edge, yet appears once.
    link(m.graphs[1], 8, 3, edge_category::DOCUMENTS);
    // A USES edge is not a DOCUMENTS edge. Node 7 is a hit only through its DOCUMENTS cross edge.
    link(m.graphs[1], 7, 3, edge_category::USES);
    m.cross_edges.push_back(edge(7, 3, edge_category::DOCUMENTS));
    m.cross_edges.push_back(edge(8, 3, edge_category::DOCUMENTS));
    const GraphIndex index = build_graph_index(m);
    const auto hits = *governing_docs(m, index, "GET /x");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 8u);
    EXPECT_EQ(hits[1].id, 7u);
    EXPECT_EQ(hits[1].file, "README.md");
    EXPECT_EQ(hits[1].line, 4);
    // Documentation hits carry a score of zero.
    EXPECT_EQ(hits[1].score, 0.0);
    // A node with no documentation gives an empty list, not an error, while an unknown name is an
    // error.
    EXPECT_TRUE(governing_docs(m, index, "A")->empty());
    EXPECT_EQ(governing_docs(m, index, "zzz").error(), "no node with qname/name `zzz`");
}

}  // namespace
}  // namespace tarnwick
