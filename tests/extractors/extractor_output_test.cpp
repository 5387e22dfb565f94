/*
 * Builds one output step by step and checks what finish_output makes of it. Findings are
 * deduplicated by key, not by name. Ids come from qualified names, and a module edge takes the
 * default confidence. A node added with no parent stays out of the nav's parent links.
 */
#include "extractors/extractor_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

TEST(ExtractorOutputBuilder, OutputBuilder) {
    const RepoId repo = 77;
    const NodeId module = 5;
    // Weak is the default: findings and the module edge carry it, while push_node_with sets its
    // own.
    OutputBuilder builder = start_output(module, repo, Confidence::Weak);
    const auto first = add_finding(builder, "k1", node_kind::EVENT_EMITTER, "event_emit:", "click");
    ASSERT_TRUE(first);
    // The repeated key is refused even with a different name.
    EXPECT_FALSE(add_finding(builder, "k1", node_kind::EVENT_EMITTER, "event_emit:", "other"));
    // A new key with the same qualified name: a second node with the same id.
    const auto second = add_finding(builder, "k2", node_kind::EVENT_EMITTER, "event_emit:", "click");
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(*first, node_id("code", repo, node_kind::EVENT_EMITTER, "event_emit:click"));
    push_module_edge(builder, *first, edge_category::READS_CONFIG);
    // A nullopt parent leaves the node without a parent entry in the nav.
    const NodeId loose = push_node_with(builder, node_kind::ROUTE, "r", "route:/r", Confidence::Strong, std::nullopt);

    const ExtractorOutput output = finish_output(std::move(builder));
    // Nodes with equal ids are not merged, so there are three.
    ASSERT_EQ(output.nodes.size(), 3u);
    EXPECT_EQ(output.nodes[0], (Node{*first, repo, Confidence::Weak, {}}));
    EXPECT_EQ(output.nodes[2], (Node{loose, repo, Confidence::Strong, {}}));
    ASSERT_EQ(output.edges.size(), 1u);
    EXPECT_EQ(output.edges[0], (Edge{module, *first, edge_category::READS_CONFIG, Confidence::Weak}));
    EXPECT_EQ(output.nav.names.size(), 2u);
    EXPECT_EQ(output.nav.names.at(*first), "click");
    EXPECT_EQ(output.nav.qnames.at(*first), "event_emit:click");
    EXPECT_EQ(output.nav.kinds.at(*first), node_kind::EVENT_EMITTER);
    EXPECT_EQ(output.nav.parents.at(*first), module);
    // Children list the id once per finding, so it appears twice.
    EXPECT_EQ(output.nav.children.at(module), (std::vector<NodeId>{*first, *first}));
    EXPECT_FALSE(output.nav.parents.contains(loose));
}

}  // namespace
}  // namespace tarnwick
