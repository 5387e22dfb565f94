/*
 * Tests build_regions_graph. Each Region becomes one Strong REGION node in the given repository,
 * carrying one ORIGIN cell whose JSON holds its provenance and name, plus navigation qname, name
 * and kind. No edges, parents or children are expected, and an empty region list yields no graph.
 */
#include "engine/regions_graph.h"

#include <gtest/gtest.h>

#include "text/json_reader.h"

namespace tarnwick {
namespace {

TEST(RegionsGraph, OneOriginNodePerRegion) {
    const std::vector<Region> regions = {
        {"node_modules", "node_modules", region_vendored},
        {"web/app/dist", "dist", region_build_output},
        {"we\"ird", "we\"ird", region_build_output},
    };
    const auto graph = build_regions_graph(regions, 5);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->repo, 5u);
    EXPECT_TRUE(graph->edges.empty());
    ASSERT_EQ(graph->nodes.size(), 3u);
    const std::vector<std::string> payloads = {
        R"({"provenance":"vendored","region":"node_modules"})",
        R"({"provenance":"build_output","region":"dist"})",
        R"({"provenance":"build_output","region":"we\"ird"})",
    };
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Node& node = graph->nodes[i];
        const std::string qname = "region:" + regions[i].rel_path;
        // The id is derived from the repository, the kind and the qname "region:" plus the
        // relative path.
        EXPECT_EQ(node.id, code_node_id(5, node_kind::REGION, qname));
        EXPECT_EQ(node.repo, 5u);
        EXPECT_EQ(node.confidence, Confidence::Strong);
        EXPECT_EQ(node.cells, (std::vector<Cell>{json_cell(cell_type::ORIGIN, payloads[i])}));
        EXPECT_TRUE(is_valid_json(payloads[i]));
        EXPECT_EQ(graph->nav.qnames.at(node.id), qname);
        EXPECT_EQ(graph->nav.names.at(node.id), regions[i].name);
        EXPECT_EQ(graph->nav.kinds.at(node.id), node_kind::REGION);
    }
    EXPECT_TRUE(graph->nav.parents.empty());
    EXPECT_TRUE(graph->nav.children.empty());
    // An empty list gives std::nullopt, not an empty graph.
    EXPECT_FALSE(build_regions_graph({}, 5).has_value());
}

}  // namespace
}  // namespace tarnwick
