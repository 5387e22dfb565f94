// TypeScript-specific text helpers; kinds, fields and children come from the
// parser frame's syntax helpers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick::typescript {

// The source bytes the node spans, as they are.
std::string_view raw_text(TSNode node, std::string_view source);
// The node's text, or the empty text when its bytes are not valid UTF-8.
std::string text_of(TSNode node, std::string_view source);

// The text without surrounding white space and without one pair of matching
// quotes (backtick, single or double); escape sequences stay as written.
std::string_view unquote_literal(std::string_view text);

}  // namespace tarnwick::typescript
