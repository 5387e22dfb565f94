/*
 * Declares two linkers that each merge a repository's file parses into one Tarnwick graph.
 */
#pragma once

#include <vector>

#include "graph/tarnwick.h"

namespace tarnwick {

Tarnwick link_typescript_family(RepoId repo, std::vector<FileParse> parses);
Tarnwick link_by_file_path(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
