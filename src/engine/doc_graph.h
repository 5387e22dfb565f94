// The documentation graph of one repository: its walked markdown files
// followed by the records of its documentation snapshot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/walk.h"
#include "graph/tarnwick.h"

namespace tarnwick {

// The graph when it holds at least one node, else nothing. The markdown files
// are taken over; repo_path is the repository path exactly as passed in (the
// snapshot lies below it).
std::optional<Tarnwick> build_documentation_graph(std::vector<MarkdownFile> markdown,
                                                  const std::string& repo_path, RepoId repo);

}  // namespace tarnwick
