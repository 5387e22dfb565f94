#include "model/graph_release.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// Every node of the graph holds a cell sharing one text, and the scope and
// name tables hold entries: once released, nothing of the graph holds the
// text any more, for a graph freed here and for one freed on threads.
TEST(GraphRelease, ReleasesEveryPartOfSmallAndLargeGraphs) {
    for (const std::size_t nodes_per_graph : {std::size_t{10}, std::size_t{30000}}) {
        SCOPED_TRACE(std::to_string(nodes_per_graph) + " nodes per graph");
        const SharedText shared("{\"provenance\":\"test_fixture\"}");
        MergedGraph merged;
        NodeId next = 1;
        for (int g = 0; g < 2; ++g) {
            RepoGraph& graph = merged.graphs.emplace_back();
            for (std::size_t i = 0; i < nodes_per_graph; ++i, ++next) {
                graph.nodes.push_back(Node{next, 1, Confidence::Strong, {json_cell(cell_type::ORIGIN, shared)}});
                add_node(graph.nav, next, "n" + std::to_string(next), "m::n" + std::to_string(next),
                         node_kind::FUNCTION, std::nullopt);
                graph.module_index.emplace("m" + std::to_string(next), next);
                graph.edges.push_back(Edge{next, 1, edge_category::CALLS, Confidence::Strong});
            }
        }
        EXPECT_FALSE(shared.owns_alone());
        release_graph(std::move(merged));
        EXPECT_TRUE(shared.owns_alone());
    }
}

}  // namespace
}  // namespace tarnwick
