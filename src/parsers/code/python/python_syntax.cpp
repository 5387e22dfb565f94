#include "parsers/code/python/python_syntax.h"

#include <cstdint>
#include <unordered_map>

#include "parsers/code/grammars.h"

namespace tarnwick {

SourceText source_text(std::string_view bytes) { return SourceText{bytes, is_valid_utf8(bytes)}; }

std::string_view node_kind_text(TSNode node) { return ts_node_type(node); }

bool has_kind(TSNode node, std::string_view kind) { return node_kind_text(node) == kind; }

namespace {

// The field ids of one grammar by name. Looking a name up in the runtime
// compares it with every field name in turn, once per call; the rules ask
// for a field of nearly every node they look at.
struct FieldIds {
    const TSLanguage* language = nullptr;
    std::unordered_map<std::string_view, TSFieldId> by_name;
};

FieldIds field_ids_of(const TSLanguage* language) {
    FieldIds ids{language, {}};
    const std::uint32_t count = ts_language_field_count(language);
    for (std::uint32_t id = 1; id <= count; ++id) {
        const char* name = ts_language_field_name_for_id(language, static_cast<TSFieldId>(id));
        if (name != nullptr) ids.by_name.try_emplace(name, static_cast<TSFieldId>(id));
    }
    return ids;
}

TSFieldId field_id(TSNode node, std::string_view field) {
    static const FieldIds python = field_ids_of(tree_sitter_python());
    const TSLanguage* language = ts_node_language(node);
    if (language != python.language) {
        return ts_language_field_id_for_name(language, field.data(), static_cast<std::uint32_t>(field.size()));
    }
    const auto found = python.by_name.find(field);
    return found == python.by_name.end() ? TSFieldId{0} : found->second;
}

}  // namespace

std::optional<TSNode> field_node(TSNode node, std::string_view field) {
    // Id 0 names no field: the runtime answers it with a null node, as it
    // does for an unknown name.
    const TSNode child = ts_node_child_by_field_id(node, field_id(node, field));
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
