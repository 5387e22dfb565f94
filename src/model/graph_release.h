// Freeing a large graph on several threads.
#pragma once

#include "model/repo_graph.h"

namespace tarnwick {

// Frees `graph` and returns once it is freed. A graph of hundreds of
// thousands of nodes takes a few tenths of a second to free on one thread:
// its parts (the nodes in runs, the name tables, the scope tables, the
// rest) are freed side by side on threads of their own. A small graph is
// freed here.
void release_graph(MergedGraph graph);

}  // namespace tarnwick
