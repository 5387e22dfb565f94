// The Python linker: the generic linker's shape with its own import pass.
// A module's qualified name is its file path (src::webapp::wrappers), so an
// import is read the way Python finds it:
//   - an absolute import names a module by its full dotted path from a
//     source root: the importer's own folder when that folder is no package
//     (a script, or a test outside a package: Python and test runners put
//     it first on the path), the repository root, then src/, then a
//     folder holding a top package (a package whose folder is no package):
//     the deepest such folder on the importer's own path, else the one
//     folder of the repository holding a top package of the path's first
//     name;
//   - a package answers to its __init__ module, before a module of the same
//     path;
//   - a relative import is read inside the importer's package;
//   - `from M import N` links to M and binds N to M's member N; a name M
//     does not define but imports itself (a package re-exporting a class of
//     one of its modules) binds, and links, to what M's own last import of
//     N stands for, followed through further re-exports; a package that
//     neither defines nor imports N by name (it may import it with `*`)
//     offers the one definition of N among its own modules and its
//     subpackages'.
// A call through a module's name (`import pkg; pkg.mk()`) binds as `from pkg
// import mk` does: to the module's member, else to what the module itself
// imports under that name (the re-export `from .helpers import mk` of
// pkg/__init__.py); a name the module offers only through a `*` import is
// not followed.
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
