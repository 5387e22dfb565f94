// TypeScript-specific syntax helpers; kinds, fields, children and node texts
// come from the parser frame's syntax helpers.
#pragma once

#include <string_view>

#include <tree_sitter/api.h>

#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick::typescript {

// The content of a string literal node: its text without surrounding white
// space and without one pair of matching quotes (backtick, single or double);
// escape sequences stay as written. Empty when the text is not valid UTF-8.
std::string_view string_literal_content(TSNode literal, const SourceText& source);

}  // namespace tarnwick::typescript
