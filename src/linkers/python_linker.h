// The Python linker: the generic linker's shape with its own import pass.
// A module's qualified name is its file path (src::webapp::wrappers), so an
// import is read the way Python finds it:
//   - an absolute import names a module by its full dotted path from a
//     source root: the repository root, then src/, then a folder holding the
//     top package (a folder that is no package itself): the deepest such
//     folder on the importer's own path, else the one folder of the
//     repository that holds it;
//   - a package answers to its __init__ module, before a module of the same
//     path;
//   - a relative import is read inside the importer's package.
// An import that names no module of the repository binds nothing: its last
// name is never looked for elsewhere, so `from otherlib.utils import
// redirect` stays apart from the repository's own redirect.
#pragma once

#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

void resolve_python_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);

RepoGraph link_python(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
