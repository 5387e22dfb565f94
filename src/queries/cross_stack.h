// The path a request takes forward across service boundaries, and the
// documentation sections that document a node.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "queries/graph_index.h"
#include "queries/query_results.h"

namespace tarnwick {

// Breadth-first along flow edges from the node named by `feature`; hops in
// discovery order, each target reported once.
Result<std::vector<CrossStackHop>> cross_stack_trace(const MergedGraph& graph, const GraphIndex& index,
                                                     std::string_view feature, std::uint64_t depth);

// The sources of DOCUMENTS edges into the node, each once, in edge order;
// every score is 0.0.
Result<std::vector<NodeHit>> governing_docs(const MergedGraph& graph, const GraphIndex& index,
                                            std::string_view qname);

}  // namespace tarnwick
