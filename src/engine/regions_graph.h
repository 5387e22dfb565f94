// The graph of the directories a walk recorded instead of entering: one
// REGION node per directory, so the graph still tells which parts of the tree
// were not read and why.
#pragma once

#include <optional>
#include <vector>

#include "engine/walk.h"
#include "model/repo_graph.h"

namespace tarnwick {

// One REGION node per region in order, named "region:" + rel_path, with one
// ORIGIN cell {"provenance":kind,"region":name}; no edges. Nothing for an
// empty list.
std::optional<RepoGraph> build_regions_graph(const std::vector<Region>& regions, RepoId repo);

}  // namespace tarnwick
