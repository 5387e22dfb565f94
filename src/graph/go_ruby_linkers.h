/*
 * Declares Go and Ruby linkers that merge one repository's file parses.
 */
#pragma once

#include <vector>

#include "graph/tarnwick.h"

namespace tarnwick {

Tarnwick link_go(RepoId repo, std::vector<FileParse> parses);
Tarnwick link_ruby(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
