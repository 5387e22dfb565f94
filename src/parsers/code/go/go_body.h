// The walk over one Go function or method body: every call expression met
// (outside function literals) is recorded as a call of the function or
// method, then checked for an HTTP client request and for SQL literals.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>

#include "parsers/code/go/go_file.h"

namespace tarnwick {

// Walks the named descendants of body depth first in source order (a node
// before its descendants) without entering function literals. receiver is
// the method's receiver variable, whose calls become SelfMethod.
void walk_go_body(TSNode body, NodeId caller, std::optional<std::string_view> receiver, const GoFile& file,
                  GoState& state);

// The qualifier of one call expression, or nothing when its "function" is
// not a plain name or a selector (a conversion, a parenthesised or generic
// expression, a function literal).
std::optional<CallQualifier> go_call_qualifier(TSNode call, std::optional<std::string_view> receiver,
                                               const SourceText& source);

}  // namespace tarnwick
