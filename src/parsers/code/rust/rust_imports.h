// The imports of one Rust `use` declaration. Only paths of the same crate
// ("crate::" and "super::") are kept; the standard library, other crates,
// "self::" paths and `pub use` re-exports give nothing.
#pragma once

#include <string_view>
#include <vector>

#include "model/parse_records.h"

namespace tarnwick {

// `use_text` is the whole declaration as written ("use crate::a::{B, C as D};").
std::vector<ImportStmt> rust_use_imports(std::string_view use_text, std::string_view module_path);

}  // namespace tarnwick
