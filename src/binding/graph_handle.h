// What a Python graph object owns: one merged graph and the query index over
// it, built on the first query that needs it and kept for the object's life.
// The graph never changes after the handle is made, so the index never goes
// stale and needs no check on later calls.
#pragma once

#include <memory>

#include "model/graph_release.h"
#include "model/repo_graph.h"
#include "queries/graph_index.h"

namespace tarnwick {

struct GraphHandle {
    GraphHandle() = default;
    GraphHandle(MergedGraph built, std::unique_ptr<GraphIndex> made) : graph(std::move(built)), index(std::move(made)) {}
    GraphHandle(GraphHandle&&) = default;
    GraphHandle& operator=(GraphHandle&&) = default;
    // The index first, as it reads the graph; a large graph is then freed on
    // several threads.
    ~GraphHandle() {
        index.reset();
        release_graph(std::move(graph));
    }

    MergedGraph graph;
    std::unique_ptr<GraphIndex> index;  // empty until the first query needs it
};

// The index of the handle's graph, built on first use.
const GraphIndex& index_of(GraphHandle& handle);

}  // namespace tarnwick
