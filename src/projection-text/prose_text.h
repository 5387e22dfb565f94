// The plain rendering of a graph: per node a head line with kind, qualified
// name and 1-based source range, then up to three lines of its documentation
// or, failing that, its code.
#pragma once

#include <string>

#include "model/repo_graph.h"

namespace tarnwick {

std::string render_prose(const MergedGraph& graph);

}  // namespace tarnwick
