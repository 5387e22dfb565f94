// The PHP and C# linkers: the generic linker's shape with their own import
// pass. A PHP `use` and a C# `using` name a namespace or a type by its fully
// qualified name, and bind only to the type or else the namespace that has
// exactly that name; a name that no declaration of the repository has binds
// nothing (a `use InvalidArgumentException;` of the global class never
// reaches App\Exceptions\InvalidArgumentException).
//
// A namespace is a PACKAGE node, its qualified name its full name. A type's
// full name is its namespace's and its own name:
//   PHP: the namespace of the braced body it lies in, else of the last
//        `namespace X;` before it in its file; global before any;
//   C#:  the namespace it lies in (braced or file-scoped); global outside.
// A file whose path spells the full name of the type it declares stands for
// that type (the edge and the binding go to the file, as they always have).
// The local name bound is the alias, else the last name of the import.
//
// The Elixir linker reads `use`, `import`, `alias` and `require` the same
// way: each binds only to the module (a defmodule's PACKAGE) of exactly the
// full name it writes (`use Phoenix.View` never reaches MyApp.View), and
// binds the alias's last name.
#pragma once

#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

void resolve_php_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);
void resolve_csharp_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);
void resolve_elixir_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports);

RepoGraph link_php(RepoId repo, std::vector<FileParse> parses);
RepoGraph link_csharp(RepoId repo, std::vector<FileParse> parses);
RepoGraph link_elixir(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
