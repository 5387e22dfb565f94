// The Rust linker: the generic linker's shape with its own import pass,
// which reads each `use` path (the parser's whole-path records) the way Rust
// does. A module's qualified name is its file path (serde::src::de::mod);
// a crate is the folder of a Cargo.toml.
//   - The importing file's place: the crate whose folder is the deepest one
//     holding it, the target in that crate it belongs to (src/ for the
//     library and the main binary, whose root items are those of lib.rs,
//     then main.rs; src/bin/x.rs or src/bin/x/main.rs; tests/, examples/
//     and benches/ the same way; build.rs alone), and its module names below
//     the target's root (src/a/b.rs and src/a/b/mod.rs are a::b).
//   - crate:: starts at the target's root, self:: at the importing module,
//     each super:: one module up. Another first name is read the 2018 way,
//     as a name of the importing module (in a 2015 crate: of the crate
//     root), else as the name of a crate the repository holds, whose library
//     (src/lib.rs) it starts at; ::name names a crate only. std, core,
//     alloc and crates the repository does not hold bind nothing.
//   - Each following name is a child module (name.rs or name/mod.rs in the
//     module's folder), else an item of the module, else what the module
//     itself imports under that name (re-exports are followed; a cycle
//     reaches nothing), else the one item its glob imports offer under it.
//   - A module binds to its file, an item to its node. A path whose named
//     item is no node (a macro, an item of an inline module, a re-export
//     from outside) links to the module file it reached and binds nothing.
//   - The local name is the alias, else the last name; `as _` and a glob
//     bind none of their own, but a glob makes each item of its module known
//     by name where the importer neither defines nor imports that name.
// No IMPORTS edge goes from a module to itself, and an importer has one
// edge per target.
#pragma once

#include <string>
#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

// A crate of the repository, as its Cargo.toml declares it.
struct RustCrate {
    std::string folder;  // of the Cargo.toml, '/'-separated ("" for the repository root)
    std::string name;    // what other crates use it by
    bool edition_2015 = false;
    bool operator==(const RustCrate&) const = default;
};

void resolve_rust_imports(RepoGraph& graph, const std::vector<RustCrate>& crates, std::vector<ImportStmt> imports);

RepoGraph link_rust(RepoId repo, std::vector<FileParse> parses, const std::vector<RustCrate>& crates);

}  // namespace tarnwick
