/*
 * Tests spread_activation, a seeded PageRank-style scoring over node ids and categorised edges,
 * and run_activation, which scores over a GraphIndex built from a MergedGraph. Results are
 * ScoredNodes: id and score pairs sorted by score descending, with ties going to the smaller id,
 * and capped at top_k. The cases cover convergence on two nodes, seed and node filtering, the cap,
 * edge direction, damping clamps, degree normalisation and the named weight profiles. A last case
 * checks that score_order stays a strict weak order when scores are NaN.
 */
#include "queries/activation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "queries/graph_fixture.h"

namespace tarnwick {
namespace {

using namespace fixture;
using edge_category::CALLS;

// Passes the default config unless a test supplies one, so each test only sets the fields it
// checks.
ScoredNodes run(const std::vector<NodeId>& nodes, const std::vector<ActivationEdge>& edges,
                const std::vector<NodeId>& seeds, ActivationConfig config = default_activation_config()) {
    return spread_activation(nodes, edges, seeds, config);
}

TEST(Activation, SingleCallConvergesToTwoThirdsAndOneThird) {
    const auto result = run({1, 2}, {{1, 2, CALLS}}, {1});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].first, 1u);
    // The fixed point is a = 0.5 + 0.5 b, b = 0.5 a: 2/3 and 1/3. Each
    // iteration halves the L1 distance to it, so once an iteration changes
    // the scores by less than the tolerance (1e-6), the distance left is
    // below the tolerance too.
    const double tolerance = default_activation_config().tolerance;
    EXPECT_NEAR(result[0].second, 2.0 / 3.0, tolerance);
    EXPECT_EQ(result[1].first, 2u);
    EXPECT_NEAR(result[1].second, 1.0 / 3.0, tolerance);
    EXPECT_LT(std::abs(result[0].second - 2.0 / 3.0) + std::abs(result[1].second - 1.0 / 3.0), tolerance);
    // Listing seed 1 twice gives exactly the same result, so a repeated seed is not weighted
    // twice.
    EXPECT_EQ(run({1, 2}, {{1, 2, CALLS}}, {1, 1}), result);
}

TEST(Activation, SeedsAndCaps) {
    // No seeds, seeds that are not among the nodes, or no nodes at all each give an empty result
    // rather than an error.
    EXPECT_TRUE(run({1, 2}, {{1, 2, CALLS}}, {}).empty());
    EXPECT_TRUE(run({1, 2}, {{1, 2, CALLS}}, {7, 8}).empty());
    EXPECT_TRUE(run({}, {}, {1}).empty());
    ActivationConfig config = default_activation_config();
    // A cap of 0 empties the result even though scores exist.
    config.top_k = 0;
    EXPECT_TRUE(run({1, 2}, {{1, 2, CALLS}}, {1}, config).empty());
    config.top_k = 1;
    EXPECT_EQ(run({1, 2}, {{1, 2, CALLS}}, {1}, config).size(), 1u);
    const std::vector<NodeId> star_nodes{1, 2, 3, 4, 5};
    const std::vector<ActivationEdge> star{{1, 2, CALLS}, {1, 3, CALLS}, {1, 4, edge_category::DOCUMENTS},
                                           {4, 5, CALLS}};
    // Node 4 is reached only through the DOCUMENTS edge, at the default weight 0.5, and node 5
    // only through node 4, yet all five nodes receive a score.
    const auto all = run(star_nodes, star, {1});
    ASSERT_EQ(all.size(), 5u);
    config.top_k = 3;
    // The capped run equals the first three entries of the uncapped run, so the cap only truncates
    // the sorted list.
    EXPECT_EQ(run(star_nodes, star, {1}, config), ScoredNodes(all.begin(), all.begin() + 3));
    EXPECT_EQ(all[1].first, 2u);  // 2 and 3 tie: the smaller id first
    EXPECT_EQ(all[1].second, all[2].second);
    config.top_k = 99;
    EXPECT_EQ(run(star_nodes, star, {1}, config), all);
    // No edge survives: every vertex dangles, the seeds keep 1/k each, smaller id first.
    const auto flat = run({5, 3, 9}, {{5, 77, CALLS}}, {9, 3});
    // Only the two seeds appear: node 5 receives nothing, and nodes with no score are left out.
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0], (std::pair<NodeId, double>{3, 0.5}));
    EXPECT_EQ(flat[1], (std::pair<NodeId, double>{9, 0.5}));
}

TEST(Activation, DirectionDecidesWhoReceives) {
    ActivationConfig config = default_activation_config();
    // Direction 0 passes score from an edge's source to its target, so seed 2, which is only a
    // target, reaches nobody.
    config.direction = 0;
    EXPECT_EQ(run({1, 2}, {{1, 2, CALLS}}, {2}, config).size(), 1u);
    // Direction 1 reverses the edges, so node 1 now receives from seed 2.
    config.direction = 1;
    const auto back = run({1, 2}, {{1, 2, CALLS}}, {2}, config);
    ASSERT_EQ(back.size(), 2u);
    // The seed still ranks first, with the reached node second.
    EXPECT_EQ(back[1].first, 1u);
}

TEST(Activation, DampingIsClamped) {
    ActivationConfig one = default_activation_config(), clamped = one;
    // Damping is clamped to the range 0.01 to 0.99, so 1.0 behaves exactly like 0.99 and 0.0 like
    // 0.01.
    one.damping = 1.0;
    clamped.damping = 0.99;
    EXPECT_EQ(run({1, 2, 3}, {{1, 2, CALLS}, {2, 3, CALLS}}, {1}, one),
              run({1, 2, 3}, {{1, 2, CALLS}, {2, 3, CALLS}}, {1}, clamped));
    one.damping = 0.0;
    clamped.damping = 0.01;
    EXPECT_EQ(run({1, 2, 3}, {{1, 2, CALLS}, {2, 3, CALLS}}, {1}, one),
              run({1, 2, 3}, {{1, 2, CALLS}, {2, 3, CALLS}}, {1}, clamped));
}

TEST(Activation, ZeroWeightEdgeIgnoredButCountsForDegree) {
    ActivationConfig config = default_activation_config();
    config.weights[CALLS] = 0.0;
    // With no iterations, each of the two seeds keeps its starting score of 1/2. The zero-weight
    // CALLS edge spreads nothing.
    config.max_iter = 0;
    config.degree_norm = 1;
    // 1 has degree 2 (two edges), so its score 1/2 is divided by 3.
    const auto result = run({1, 2, 3}, {{1, 2, CALLS}, {3, 1, edge_category::USES}}, {1, 2}, config);
    // Node 2 has degree 1, so 0.5 / 2 = 0.25, which beats node 1's 0.5 / 3 and puts node 2 first.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].first, 2u);
    EXPECT_DOUBLE_EQ(result[0].second, 0.5 / 2.0);
    EXPECT_DOUBLE_EQ(result[1].second, 0.5 / 3.0);
    // With degree_norm 2, the lone seed's score of 1 is multiplied by log 4 for its degree of 2.
    config.degree_norm = 2;
    const auto logged = run({1, 2, 3}, {{1, 2, CALLS}, {3, 1, edge_category::USES}}, {1}, config);
    EXPECT_DOUBLE_EQ(logged[0].second, 1.0 * std::log(4.0));
}

TEST(Activation, Profiles) {
    const ActivationConfig def = default_activation_config();
    // The default profile has weights for 17 categories, keeps the top 50 and runs at most 100
    // iterations.
    EXPECT_EQ(def.weights.size(), 17u);
    EXPECT_EQ(def.top_k, 50u);
    EXPECT_EQ(def.max_iter, 100u);
    EXPECT_EQ(def.weights.at(edge_category::DOCUMENTS), 0.5);
    // Profile names are case-sensitive: "Review", unknown names and the empty name all fall back
    // to the default weights.
    for (const char* name : {"default", "Review", "unknown", ""})
        EXPECT_EQ(activation_config_for_profile(name).weights, def.weights) << name;
    const auto repair = activation_config_for_profile("repair").weights;
    EXPECT_EQ(repair.at(CALLS), 8);
    EXPECT_EQ(repair.at(edge_category::ACCESSES_DATA), 6);
    // Profiles can weight categories the default leaves out: repair has 19 entries and review has
    // 20, while onboard keeps 17.
    EXPECT_EQ(repair.size(), 19u);
    const auto review = activation_config_for_profile("review").weights;
    EXPECT_EQ(review.at(edge_category::RETURNS_TYPE), 4);
    EXPECT_EQ(review.at(edge_category::TESTS), 6);
    EXPECT_EQ(review.size(), 20u);
    const auto onboard = activation_config_for_profile("onboard").weights;
    EXPECT_EQ(onboard.at(edge_category::CONTAINS), 5);
    EXPECT_EQ(onboard.size(), 17u);
}

TEST(Activation, SharedIdIsOneVertexAndGraphRunMatches) {
    MergedGraph m;
    m.graphs.resize(2);
    add(m.graphs[0], 1, "a", "a", node_kind::FUNCTION);
    add(m.graphs[0], 2, "b", "b", node_kind::FUNCTION);
    add(m.graphs[1], 1, "a", "a", node_kind::FUNCTION);
    add(m.graphs[1], 3, "c", "c", node_kind::FUNCTION);
    link(m.graphs[0], 1, 2, CALLS);
    // Node 1 appears in both graphs. The cross edges join the graph edges in the index.
    m.cross_edges = {edge(2, 3, edge_category::HTTP_CALLS), edge(3, 1, edge_category::TESTS)};
    const GraphIndex index = build_graph_index(m);
    const NodeId seeds[] = {2};
    // Three vertices come out, not four, so the shared id 1 is a single vertex.
    const auto from_graph = run_activation(index, seeds, default_activation_config());
    EXPECT_EQ(from_graph.size(), 3u);
    // The run over the index equals spread_activation given the same edges directly, with node 1
    // listed twice.
    EXPECT_EQ(from_graph, run({1, 2, 1, 3}, {{1, 2, CALLS}, {2, 3, 10}, {3, 1, 7}}, {2}));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// score_order ranks higher scores first and puts NaN after every number. Equal scores, which
// include -0.0 against 0.0 and NaN against NaN, go to the smaller id: here 7, then 2 before 9, 4
// before 5, and 1 before 3.
TEST(Activation, ScoreOrderIsStrictWeakEvenWithNaN) {
    const double nan = std::nan("");
    std::vector<std::pair<double, NodeId>> items{{nan, 3}, {0.5, 9}, {nan, 1}, {0.5, 2}, {1.0, 7}, {-0.0, 4}, {0.0, 5}};
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return score_order(a.first, a.second, b.first, b.second); });
    std::vector<NodeId> ids;
    for (const auto& item : items) ids.push_back(item.second);
    EXPECT_EQ(ids, (std::vector<NodeId>{7, 2, 9, 4, 5, 1, 3}));
    // No element orders before itself, which std::sort requires of its comparator.
    for (const auto& a : items) EXPECT_FALSE(score_order(a.first, a.second, a.first, a.second));
}

}  // namespace
}  // namespace tarnwick
