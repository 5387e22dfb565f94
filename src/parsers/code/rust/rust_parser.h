// The Rust parser: structs, enums, traits, impl methods, top-level functions,
// documented or computed constants, IMPLEMENTS edges to the file's traits,
// same-crate `use` imports, the calls of function bodies, and the routes of
// rust_routes.h.
#pragma once

#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_rust(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

}  // namespace tarnwick
