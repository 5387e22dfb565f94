#include "parsers/code/python/python_syntax.h"

#include <cstdint>
#include <cstring>

namespace tarnwick {

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t min = 0;
        std::uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, min = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, min = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

SourceText source_text(std::string_view bytes) { return SourceText{bytes, is_valid_utf8(bytes)}; }

std::string_view node_kind_text(TSNode node) { return ts_node_type(node); }

bool has_kind(TSNode node, std::string_view kind) { return node_kind_text(node) == kind; }

std::optional<TSNode> field_node(TSNode node, std::string_view field) {
    const TSNode child =
        ts_node_child_by_field_name(node, field.data(), static_cast<std::uint32_t>(field.size()));
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

void append_named_children(ChildCursor& cursor, TSNode node, std::vector<TSNode>& out) {
    // A cursor visits each child once; indexed access would rescan the
    // children for every index.
    if (ts_node_child_count(node) == 0) return;
    ts_tree_cursor_reset(&cursor.cursor, node);
    if (!ts_tree_cursor_goto_first_child(&cursor.cursor)) return;
    do {
        const TSNode child = ts_tree_cursor_current_node(&cursor.cursor);
        if (ts_node_is_named(child)) out.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor.cursor));
}

std::vector<TSNode> named_children(TSNode node) {
    std::vector<TSNode> out;
    ChildCursor cursor(node);
    append_named_children(cursor, node, out);
    return out;
}

std::string_view node_text(TSNode node, const SourceText& source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source.bytes.size()) return {};
    const std::string_view slice = source.bytes.substr(start, end - start);
    if (source.valid_utf8) return slice;
    return is_valid_utf8(slice) ? slice : std::string_view{};
}

std::string_view field_text(TSNode node, std::string_view field, const SourceText& source) {
    const auto child = field_node(node, field);
    return child ? node_text(*child, source) : std::string_view{};
}

bool is_nested_definition(TSNode node) {
    const std::string_view kind = node_kind_text(node);
    return kind == "class_definition" || kind == "function_definition";
}

}  // namespace tarnwick
