// The Elixir parser: modules (PACKAGE nodes named by their alias as written),
// structs, protocols and functions (every clause of a function its own node
// under one id), use/alias/import imports and the calls of function bodies,
// then the Phoenix router routes of elixir_routes.h.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>

#include "base/result.h"
#include "model/parse_records.h"
#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

Result<FileParse, ParseError> parse_elixir(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

// The first named child of a call of kind "arguments"; none without one.
std::optional<TSNode> elixir_call_arguments(TSNode call);

// The first argument that decides: an atom, identifier or alias with its
// trimmed text (even when empty), or the first other argument whose trimmed
// text is not empty; "" when none decides.
std::string_view elixir_first_argument(TSNode arguments, const SourceText& source);

}  // namespace tarnwick
