// The graph of the directories a walk recorded instead of entering.
#pragma once

#include <optional>
#include <vector>

#include "engine/walk.h"
#include "graph/tarnwick.h"

namespace tarnwick {

// One REGION node per region; called only for a non-empty list. Nothing
// (no graph) until the regions graph is built.
std::optional<Tarnwick> build_regions_graph(const std::vector<Region>& regions, RepoId repo);

}  // namespace tarnwick
