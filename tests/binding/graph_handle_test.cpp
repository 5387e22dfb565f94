#include "binding/graph_handle.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(GraphHandle, BuildsTheIndexOnFirstUseAndKeepsIt) {
    GraphHandle handle;
    handle.graph.graphs.resize(1);
    Node node;
    node.id = 7;
    handle.graph.graphs[0].nodes.push_back(node);
    handle.graph.graphs[0].nav.qnames[7] = "m::f";
    EXPECT_FALSE(handle.index);
    const GraphIndex& first = index_of(handle);
    EXPECT_TRUE(find_dense(first, 7).has_value());
    EXPECT_EQ(&index_of(handle), &first);
}

}  // namespace
}  // namespace tarnwick
