// Linkers for languages whose imports name files: the TypeScript family
// (typescript, vue, react and angular parses linked together, so each may
// import the others) and every group without a linker of its own (resolved by
// file path: Dart, Solidity, Swift, ...; C and C++ includes have their own,
// include_linker.h). A specifier is resolved against the importing module's
// directory (its qualified name without the last segment); there is no
// index-file search, no trial of other extensions and no search by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

// Relative specifiers only ("./b", "../lib/x.ts"); one .ts/.tsx/.js/.jsx
// extension is dropped per segment. From src::a::main: "./b" -> src::a::b,
// "../lib/x.ts" -> src::lib::x, "lodash" -> nothing.
std::optional<std::string> resolve_ts_specifier(std::string_view importer_qname,
                                                std::string_view specifier);

// Specifiers starting with '.' or ending in .dart .h .hh .hpp .hxx .sol
// .swift .ts .tsx .js .jsx (quotes and angle brackets stripped), always
// against the importer's directory: util/x.h from src::a::main ->
// src::a::util::x.
std::optional<std::string> resolve_path_specifier(std::string_view importer_qname,
                                                  std::string_view specifier);

using SpecifierResolver = std::optional<std::string> (*)(std::string_view, std::string_view);

// The import pass of both linkers: an IMPORTS edge to the resolved module;
// a Module import binds only its alias; a Symbol import binds its alias or
// name to the module itself for "default", else to the module's member of
// that name when there is one.
void resolve_file_imports(RepoGraph& graph, std::vector<ImportStmt> imports,
                          SpecifierResolver resolver);

RepoGraph link_typescript_family(RepoId repo, std::vector<FileParse> parses);
RepoGraph link_by_file_path(RepoId repo, std::vector<FileParse> parses);
// For a language whose super calls search the bases in another order.
RepoGraph link_by_file_path(RepoId repo, std::vector<FileParse> parses, SuperBaseOrder order);

}  // namespace tarnwick
