// The Go and Ruby linkers: the generic linker's shape with their own import
// pass. Both link only Module imports (a Symbol import adds nothing) and bind
// the alias, else the last "::" segment of the module key.
//   Go:   the path is looked up as stored; failing that, the one module whose
//         last "::" segment equals the path's last segment.
//   Ruby: the path with every '/' replaced by "::" (a/b -> a::b); no fallback.
#pragma once

#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

void resolve_go_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);
void resolve_ruby_imports(RepoGraph& graph, const LinkLookups& lookups,
                          std::vector<ImportStmt> imports);

RepoGraph link_go(RepoId repo, std::vector<FileParse> parses);
RepoGraph link_ruby(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
