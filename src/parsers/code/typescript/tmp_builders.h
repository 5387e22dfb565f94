// TEMPORARY stand-in for the shared node builders, the pending-call record and
// the UTF-8 helpers until they reach main; deleted after the merge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "code-domain/json_text.h"
#include "code-domain/parse_records.h"

namespace tarnwick {

// A call met during the walk and resolved later: the enclosing class when there is one, how the
// callee was written, and the calling node. Equality compares all three fields.
struct PendingCall {
    std::optional<NodeId> calling_class;
    CallQualifier qualifier;
    NodeId caller = 0;
    bool operator==(const PendingCall&) const = default;
};

// The length of a sequence is read from its lead byte: below 0x80 is 1 byte, 110xxxxx is 2,
// 1110xxxx is 3 and 11110xxx is 4. Any other lead byte fails, including a stray 10xxxxxx. Every
// following byte must be 10xxxxxx. For example, 0xC3 0xA9 passes because 0xC3>>5 is 6 and
// 0xA9&0xC0 is 0x80. A sequence cut short at the end fails, and an empty string passes.
inline bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Only the six ASCII whitespace characters are trimmed. The result is a view into the same text.
inline std::string_view trim_whitespace(std::string_view t) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!t.empty() && ws(t.front())) t.remove_prefix(1);
    while (!t.empty() && ws(t.back())) t.remove_suffix(1);
    return t;
}

// Lines are tree-sitter rows, which start at 0. The path is JSON-escaped, giving for example
// {"file":"src/a.ts","start_line":3,"end_line":7}.
inline std::string node_location_json(TSNode node, std::string_view path) {
    std::string json = "{\"file\":\"";
    append_json_escaped(json, path);
    json += "\",\"start_line\":" + std::to_string(ts_node_start_point(node).row) +
            ",\"end_line\":" + std::to_string(ts_node_end_point(node).row) + "}";
    return json;
}

// Walks back over at most 64 previous siblings. Comments are collected, decorators are stepped
// over, and any other node stops the walk. The comments are met nearest first, so they are joined
// in reverse to restore source order.
inline std::optional<std::string> leading_doc_comment(TSNode node, std::string_view source) {
    std::vector<std::string_view> taken;
    TSNode s = ts_node_prev_sibling(node);
    for (int i = 0; i < 64 && !ts_node_is_null(s); ++i, s = ts_node_prev_sibling(s)) {
        std::string_view kind = ts_node_type(s);
        if (kind.find("comment") == std::string_view::npos) {
            if (kind.find("decorator") != std::string_view::npos) continue;
            break;
        }
        taken.push_back(source.substr(ts_node_start_byte(s), ts_node_end_byte(s) - ts_node_start_byte(s)));
    }
    std::string out;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        std::string_view line = trim_whitespace(*it);
        for (std::string_view m : {"///", "//", "/**", "/*", "*"})
            if (line.starts_with(m)) { line.remove_prefix(m.size()); break; }
        while (line.ends_with("*/")) line.remove_suffix(2);
        line = trim_whitespace(line);
        if (line.empty()) continue;
        if (!out.empty()) out += ' ';
        out += line;
    }
    if (out.empty()) return std::nullopt;
    std::string lower = out;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view w : {"todo", "fixme", "xxx", "hack"})
        if (lower.starts_with(w)) return std::nullopt;
    return out;
}

// If nothing documents the node directly, the comment before its parent is used, but only when the
// node starts where its parent starts or is the parent's first named child. This covers, for
// example, a declaration inside an export statement. It looks one level up, never more.
inline std::optional<std::string> doc_comment_for_node(TSNode node, std::string_view source) {
    if (auto doc = leading_doc_comment(node, source)) return doc;
    TSNode parent = ts_node_parent(node);
    if (ts_node_is_null(parent)) return std::nullopt;
    if (ts_node_start_byte(parent) == ts_node_start_byte(node) ||
        (ts_node_named_child_count(parent) > 0 && ts_node_eq(ts_node_named_child(parent, 0), node)))
        return leading_doc_comment(parent, source);
    return std::nullopt;
}

// CODE is left empty when the node's text is not valid UTF-8. A DOC cell is added only when a
// comment was found.
inline std::vector<Cell> build_node_cells(TSNode node, std::string_view source, std::string_view path) {
    std::string_view text = source.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
    std::vector<Cell> cells;
    cells.push_back(text_cell(cell_type::CODE, is_valid_utf8(text) ? std::string(text) : std::string()));
    cells.push_back(json_cell(cell_type::POSITION, node_location_json(node, path)));
    if (auto doc = doc_comment_for_node(node, source)) cells.push_back(text_cell(cell_type::DOC, std::move(*doc)));
    return cells;
}

}  // namespace tarnwick
