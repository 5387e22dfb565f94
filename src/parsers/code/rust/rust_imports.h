// The imports of one Rust `use` declaration, in two forms.
//   - rust_use_imports gives the module and symbol records the imports cell
//     is read from: only paths of the same crate ("crate::" and "super::")
//     give any; the standard library, other crates, "self::" paths and
//     `pub use` re-exports give nothing.
//   - rust_use_paths gives every leaf of the declaration as a whole path
//     (PathImport), for the Rust linker to read the way Rust does.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/parse_records.h"
#include "parsers/code/node_builders.h"  // SourceText

namespace tarnwick {

// `use_text` is the whole declaration as written ("use crate::a::{B, C as D};").
std::vector<ImportStmt> rust_use_imports(std::string_view use_text, std::string_view module_path);

// A use path longer than this is none that real code writes: it is left out,
// and a group is not entered under a longer prefix, so each leaf costs at
// most this much however deep its groups nest.
inline constexpr std::size_t max_use_path_bytes = 256;

// One PathImport per leaf of a "use_declaration" node, in source order, each
// group's prefix written in front of its leaves, the visibility ignored:
// `pub use a::{b, c::{D as E, self}, *};` gives a::b, a::c::D as E, a::c and
// a::*. A path written from the root (::std::io) keeps its leading "::";
// a raw identifier loses its r#.
std::vector<ImportStmt> rust_use_paths(TSNode use_declaration, const SourceText& source,
                                       std::string_view module_path);

}  // namespace tarnwick
