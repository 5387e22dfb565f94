/*
 * Declares a linker that merges one repository's file parses into a graph.
 */
#pragma once

#include <vector>

#include "graph/tarnwick.h"

namespace tarnwick {

Tarnwick link_generic(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
