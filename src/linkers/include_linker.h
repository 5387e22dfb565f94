// The C and C++ linker: the generic linker's shape with its own import pass
// for quoted includes. An include names a file: it binds to the module of the
// file at that path from the including file's folder ("." and ".." followed),
// else to the one file of the group whose path ends with the include's path,
// whole segments compared (lua.h never reaches lua.hpp, nor a second lua.h in
// another folder: two such files bind nothing). A source file and its header
// of one stem are one module, so an include of its own header adds no edge.
// Includes bind no names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

// The path an include names from a folder, "." and ".." followed and empty
// segments dropped ("" for the repository root): ../x.h from src/a gives
// src/x.h. None when ".." leaves the repository or no segment remains.
std::optional<std::string> include_path_from(std::string_view folder, std::string_view include);

void resolve_include_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);

RepoGraph link_c_family(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
