// Read-only helpers over the syntax tree of a Python file: node kinds, fields,
// named children and node texts, plus the explicit-stack walk every rule uses
// so that deeply nested input never grows the native stack.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>
#include <vector>

#include "code-domain/unicode_text.h"

namespace tarnwick {

// The text a tree was parsed from. When the whole text is valid UTF-8 every
// node slice is too (nodes start and end on character boundaries), so the
// per-node check is only made for files holding invalid bytes.
struct SourceText {
    std::string_view bytes;
    bool valid_utf8 = true;
};

SourceText source_text(std::string_view bytes);

std::string_view node_kind_text(TSNode node);
bool has_kind(TSNode node, std::string_view kind);

// The child under a field, absent when the field is missing.
std::optional<TSNode> field_node(TSNode node, std::string_view field);

// Named children in source order (comments included).
std::vector<TSNode> named_children(TSNode node);

// The node's slice of the file text; empty when the slice is not valid UTF-8.
std::string_view node_text(TSNode node, const SourceText& source);

// Text of a field's child; empty when the field is missing.
std::string_view field_text(TSNode node, std::string_view field, const SourceText& source);

// A tree cursor owned by one walk, reused for every node it expands.
struct ChildCursor {
    TSTreeCursor cursor;
    explicit ChildCursor(TSNode start) : cursor(ts_tree_cursor_new(start)) {}
    ~ChildCursor() { ts_tree_cursor_delete(&cursor); }
    ChildCursor(const ChildCursor&) = delete;
    ChildCursor& operator=(const ChildCursor&) = delete;
};

// Appends the named children of a node to a list, in source order.
void append_named_children(ChildCursor& cursor, TSNode node, std::vector<TSNode>& out);

// Depth-first walk with an explicit stack: pop the last entry, call
// visit(node); when it returns true the node's named children are pushed in
// source order, so later siblings are visited before earlier ones.
template <class Visit>
void walk_named_depth_first(TSNode start, Visit&& visit) {
    ChildCursor cursor(start);
    std::vector<TSNode> stack{start};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        if (visit(node)) append_named_children(cursor, node, stack);
    }
}

// A definition that nested-definition walks never enter.
bool is_nested_definition(TSNode node);

}  // namespace tarnwick
