#include "parsers/code/typescript/ts_syntax.h"

#include <cstring>

#include "code-domain/text_helpers.h"
#include "code-domain/unicode_text.h"

namespace tarnwick::typescript {

std::string_view kind_of(TSNode node) { return ts_node_type(node); }

bool has_kind(TSNode node, std::string_view kind) { return kind_of(node) == kind; }

std::optional<TSNode> field_of(TSNode node, const char* field) {
    TSNode child = ts_node_child_by_field_name(node, field, static_cast<uint32_t>(std::strlen(field)));
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

std::vector<TSNode> field_children(TSNode node, std::string_view field) {
    std::vector<TSNode> found;
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            const char* name = ts_tree_cursor_current_field_name(&cursor);
            if (name != nullptr && field == name) found.push_back(ts_tree_cursor_current_node(&cursor));
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return found;
}

std::vector<TSNode> named_children(TSNode node) {
    std::vector<TSNode> found;
    found.reserve(ts_node_named_child_count(node));
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            TSNode child = ts_tree_cursor_current_node(&cursor);
            if (ts_node_is_named(child)) found.push_back(child);
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return found;
}

std::optional<TSNode> first_named_child(TSNode node) {
    TSNode child = ts_node_named_child(node, 0);
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

std::optional<TSNode> first_named_child_of_kind(TSNode node, std::string_view kind) {
    for (TSNode child : named_children(node))
        if (has_kind(child, kind)) return child;
    return std::nullopt;
}

std::string_view raw_text(TSNode node, std::string_view source) {
    const uint32_t start = ts_node_start_byte(node);
    const uint32_t end = ts_node_end_byte(node);
    if (start >= source.size() || end <= start) return {};
    return source.substr(start, end - start);
}

std::string text_of(TSNode node, std::string_view source) {
    std::string_view text = raw_text(node, source);
    if (!is_valid_utf8(text)) return {};
    return std::string(text);
}

std::string_view unquote_literal(std::string_view text) {
    return strip_matching_quotes(trim_whitespace(text), "`'\"");
}

}  // namespace tarnwick::typescript
