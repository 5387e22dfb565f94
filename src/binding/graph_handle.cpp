/*
 * Builds a handle's query index lazily, on the first call that asks for it.
 */
#include "binding/graph_handle.h"

namespace tarnwick {

const GraphIndex& index_of(GraphHandle& handle) {
    if (!handle.index) handle.index = std::make_unique<GraphIndex>(build_graph_index(handle.graph));
    return *handle.index;
}

}  // namespace tarnwick
