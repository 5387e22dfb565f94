// Small read-only helpers over the TypeScript syntax tree: kinds, fields,
// children in document order (through a tree cursor, so listing the children
// of a node is linear in their number) and source texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace tarnwick::typescript {

std::string_view kind_of(TSNode node);
bool has_kind(TSNode node, std::string_view kind);

// The child in the named field, or nothing when the field is absent.
std::optional<TSNode> field_of(TSNode node, const char* field);

// Every child standing in the named field, in document order.
std::vector<TSNode> field_children(TSNode node, std::string_view field);

std::vector<TSNode> named_children(TSNode node);
std::optional<TSNode> first_named_child(TSNode node);
std::optional<TSNode> first_named_child_of_kind(TSNode node, std::string_view kind);

// The source bytes the node spans, as they are.
std::string_view raw_text(TSNode node, std::string_view source);
// The node's text, or the empty text when its bytes are not valid UTF-8.
std::string text_of(TSNode node, std::string_view source);

// The text without surrounding white space and without one pair of matching
// quotes (backtick, single or double); escape sequences stay as written.
std::string_view unquote_literal(std::string_view text);

}  // namespace tarnwick::typescript
