/*
 * Tests blast_radius, which resolves a seed by qualified name or name and walks flow edges in a
 * given direction up to a depth. It returns records with id, depth, the reaching edge category,
 * kind, location, a score and a live flag. It also tests live_node_set, which collects root nodes
 * and everything they reach. The chain fixture mixes CALLS with structural edges to show that only
 * flow categories are followed. Other tests cover the error messages, how the reason is picked,
 * the top_k cap and the live-only filter.
 */
#include "queries/blast_radius.h"

#include <gtest/gtest.h>

#include "queries/graph_fixture.h"

namespace tarnwick {
namespace {

using namespace fixture;
using edge_category::CALLS;

// A CALLS B CALLS C, plus structural edges that must never be followed.
MergedGraph chain() {
    MergedGraph m;
    m.graphs.resize(1);
    RepoGraph& g = m.graphs[0];
    // Only A and B get a position cell, so records for C carry no file.
    add(g, 1, "A", "m::A", node_kind::FUNCTION, "m.py", 0, 2);
    add(g, 2, "B", "m::B", node_kind::FUNCTION, "m.py", 3, 5);
    add(g, 3, "C", "m::C", node_kind::FUNCTION);
    add(g, 4, "D", "m::D", node_kind::CLASS);
    link(g, 1, 2, CALLS);
    link(g, 2, 3, CALLS);
    link(g, 1, 4, edge_category::CONTAINS);
    link(g, 4, 1, edge_category::DEFINES);
    link(g, 2, 4, edge_category::IMPORTS);
    return m;
}

// Sorting by id makes the comparison independent of the score order blast_radius returns.
std::vector<std::pair<NodeId, std::uint64_t>> ids_and_depths(const std::vector<BlastRecord>& records) {
    std::vector<std::pair<NodeId, std::uint64_t>> out;
    for (const auto& r : records) out.emplace_back(r.id, r.depth);
    std::sort(out.begin(), out.end());
    return out;
}

using Reached = std::vector<std::pair<NodeId, std::uint64_t>>;

TEST(BlastRadius, DirectionsAndDepths) {
    const MergedGraph m = chain();
    const GraphIndex index = build_graph_index(m);
    auto reach = [&](const char* seed, const char* dir, std::uint64_t depth) {
        // The arguments after the direction are the depth, an optional top_k where nullopt means
        // no cap, and a flag that keeps only live records.
        auto r = blast_radius(m, index, seed, dir, depth, std::nullopt, false);
        EXPECT_TRUE(r) << r.error();
        return ids_and_depths(*r);
    };
    // Depth 0 reports nothing, and the seed itself is never a record.
    EXPECT_EQ(reach("A", "forward", 0), Reached{});
    EXPECT_EQ(reach("A", "forward", 1), (Reached{{2, 1}}));
    EXPECT_EQ(reach("m::A", "forward", 2), (Reached{{2, 1}, {3, 2}}));
    // Walking backward from C reaches B at depth 1 and A at depth 2.
    EXPECT_EQ(reach("C", "backward", 4), (Reached{{1, 2}, {2, 1}}));
    EXPECT_EQ(reach("B", "both", 1), (Reached{{1, 1}, {3, 1}}));
    // D touches only CONTAINS, DEFINES and IMPORTS edges, so nothing is reached from it in any
    // direction.
    EXPECT_EQ(reach("D", "both", 4), Reached{});

    const auto records = *blast_radius(m, index, "A", "forward", 4, std::nullopt, false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 2u);  // B is closer to the seed, so it scores higher
    EXPECT_EQ(records[0].reason, "CALLS");
    EXPECT_EQ(records[0].qname, "m::B");
    EXPECT_EQ(records[0].kind, "FUNCTION");
    EXPECT_EQ(records[0].file, "m.py");
    // The line is the start_line from B's position cell.
    EXPECT_EQ(records[0].line, 3);
    EXPECT_GT(records[0].score, records[1].score);
    // C has no position cell, so its file is empty.
    EXPECT_FALSE(records[1].file);
}

TEST(BlastRadius, Errors) {
    const MergedGraph m = chain();
    const GraphIndex index = build_graph_index(m);
    // Direction names are case-sensitive, so "Both" is rejected.
    auto bad_dir = blast_radius(m, index, "A", "Both", 2, std::nullopt, false);
    ASSERT_FALSE(bad_dir);
    EXPECT_EQ(bad_dir.error(), "direction must be forward|backward|both, got `Both`");
    // When both the seed and the direction are bad, the missing seed is the error reported.
    auto both_bad = blast_radius(m, index, "Nope", "sideways", 2, std::nullopt, false);
    ASSERT_FALSE(both_bad);
    EXPECT_EQ(both_bad.error(), "no node with qname/name `Nope`");
    const MergedGraph empty;
    const GraphIndex empty_index = build_graph_index(empty);
    EXPECT_EQ(blast_radius(empty, empty_index, "A", "both", 2, std::nullopt, false).error(),
              "no node with qname/name `A`");
    // A graph with no nodes has no live nodes.
    EXPECT_TRUE(live_node_set(empty, empty_index).empty());
}

TEST(BlastRadius, FirstReasonFollowsFixedEdgeOrderAndSeedNeverReported) {
    MergedGraph m = chain();
    // B is reached through both the QUEUE_FLOWS cross edge and the CALLS edge, and the reason is
    // still CALLS.
    m.cross_edges = {edge(1, 2, edge_category::QUEUE_FLOWS)};
    // The self-loop on A and the edge from C back to A must not turn the seed into a record.
    link(m.graphs[0], 1, 1, CALLS);
    link(m.graphs[0], 3, 1, CALLS);
    const GraphIndex index = build_graph_index(m);
    const auto records = *blast_radius(m, index, "A", "both", 5, std::nullopt, false);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_NE(r.id, 1u);
        EXPECT_EQ(r.reason, "CALLS");
    }
}

// Roots are ROUTE and COMPONENT nodes, and FUNCTION or METHOD nodes named exactly "main" or
// starting with "test" or "Test". So contest, Main, main_loop and the CLASS named test are not
// roots.
TEST(BlastRadius, LiveRootsAndLiveOnlyBeforeTopK) {
    MergedGraph m;
    m.graphs.resize(1);
    RepoGraph& g = m.graphs[0];
    const struct {
        NodeId id;
        const char* name;
        NodeKind kind;
        bool root;
    } rows[] = {
        {1, "test_login", node_kind::FUNCTION, true},   {2, "Test", node_kind::FUNCTION, true},
        {3, "testing_setup", node_kind::METHOD, true},  {4, "contest", node_kind::FUNCTION, false},
        {5, "Main", node_kind::FUNCTION, false},        {6, "main_loop", node_kind::FUNCTION, false},
        {7, "main", node_kind::METHOD, true},           {8, "q", node_kind::QUEUE_CONSUMER, false},
        {9, "r", node_kind::GRAPHQL_RESOLVER, false},   {10, "x", node_kind::ROUTE, true},
        {11, "test", node_kind::CLASS, false},          {12, "c", node_kind::COMPONENT, true},
    };
    for (const auto& r : rows) add(g, r.id, r.name, r.name, r.kind);
    g.nodes.push_back(Node{13, 0, Confidence::Strong, {}});  // no kinds entry: never a root
    // The name "main" without a kind entry must not make node 13 a root.
    g.nav.names[13] = "main";
    link(g, 1, 8, edge_category::QUEUE_FLOWS);
    link(g, 4, 9, CALLS);
    link(g, 4, 1, edge_category::CONTAINS);
    const GraphIndex index = build_graph_index(m);
    std::vector<NodeId> expected;
    for (const auto& r : rows)
        if (r.root) expected.push_back(r.id);
    // Node 8 is live through the QUEUE_FLOWS edge from root 1. Node 9 is reached only from the
    // dead node 4, and the CONTAINS edge from 4 makes nothing live.
    expected.push_back(8);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(live_node_set(m, index), expected);

    // From contest (dead): reaches 9 (dead, CALLS) and nothing through CONTAINS.
    link(g, 4, 12, CALLS);
    link(g, 4, 3, CALLS);
    const GraphIndex index2 = build_graph_index(m);
    // At depth 1 forward, contest reaches 9, 12 and 3 through CALLS. The CONTAINS edge to 1 is not
    // followed.
    const auto all = *blast_radius(m, index2, "contest", "forward", 1, std::nullopt, false);
    EXPECT_EQ(all.size(), 3u);
    const auto top1 = *blast_radius(m, index2, "contest", "forward", 1, 1, false);
    ASSERT_EQ(top1.size(), 1u);
    EXPECT_EQ(top1[0].id, all[0].id);
    // Only 12 and 3 are live, since 9 is reached only from dead nodes.
    const auto live = *blast_radius(m, index2, "contest", "forward", 1, std::nullopt, true);
    EXPECT_EQ(live.size(), 2u);
    for (const auto& r : live) EXPECT_TRUE(r.live);
    // A cap of 2 with the live filter still returns both live records, so the filter runs before
    // the cap. Otherwise the dead node 9 could take one of the two places.
    const auto live_top = *blast_radius(m, index2, "contest", "forward", 1, 2, true);
    EXPECT_EQ(ids_and_depths(live_top), ids_and_depths(live));
    // A cap of 0 returns no records even though three nodes are reachable.
    EXPECT_TRUE(blast_radius(m, index2, "contest", "forward", 1, 0, false)->empty());
}

}  // namespace
}  // namespace tarnwick
