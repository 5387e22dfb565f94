// The Go and Ruby linkers: the generic linker's shape with their own import
// pass. Both link only Module imports (a Symbol import adds nothing) and bind
// the alias, else the last "::" segment of the import path.
//   Go:   an import binds to a package, which is a directory; of its files,
//         the one named after the directory (internal/diag/diag.go), else the
//         first file name in byte order, test files never. An import rooted
//         at the go.mod module ("::internal::diag") names the directory
//         exactly. With go.mod every other import lies outside the
//         repository; without it, a path whose first element names a host
//         binds by the longest tail that is a directory of the repository,
//         and the standard library (no dot in the first element) binds to
//         nothing.
//   Ruby: the path with every '/' replaced by "::" (a/b -> a::b); no fallback.
#pragma once

#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

void resolve_ruby_imports(RepoGraph& graph, const LinkLookups& lookups,
                          std::vector<ImportStmt> imports);

// has_go_mod: the repository root holds a go.mod with a module line.
RepoGraph link_go(RepoId repo, std::vector<FileParse> parses, bool has_go_mod);
RepoGraph link_ruby(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
