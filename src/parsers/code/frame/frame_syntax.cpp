/*
 * Backs the syntax helpers with a field-name table for each linked grammar, built once on first
 * use. field_node, field_children and field_text consult this table before the runtime's own
 * lookup. Child listings go through one tree cursor and stop as soon as the known child count or
 * named-child count is spent. named_children and push_children_in_source_order share
 * append_named_children. The rest slice node bytes with bounds checks, turn positions 1-based, and
 * count "::" to bound definition depth.
 */
#include "parsers/code/frame/frame_syntax.h"

#include <algorithm>
#include <unordered_map>

#include "parsers/code/grammars.h"

namespace tarnwick {
namespace {

// The field ids of one grammar by name. The runtime's own lookup compares a
// name with every field name of the grammar, once per call, and the parsers
// ask for a field of nearly every node they look at.
struct FieldIds {
    const TSLanguage* language = nullptr;
    // Keys are views of the name strings the runtime hands back for the grammar; the strings are
    // not copied.
    std::unordered_map<std::string_view, TSFieldId> by_name;
};

FieldIds field_ids_of(const TSLanguage* language) {
    FieldIds ids{language, {}};
    const std::uint32_t count = ts_language_field_count(language);
    // Field ids run from 1 up to the count inclusive, with 0 standing for no field. If two ids
    // share a name, try_emplace keeps the first.
    for (std::uint32_t id = 1; id <= count; ++id) {
        const char* name = ts_language_field_name_for_id(language, static_cast<TSFieldId>(id));
        if (name != nullptr) ids.by_name.try_emplace(name, static_cast<TSFieldId>(id));
    }
    return ids;
}

// One table per linked grammar, made once and never changed afterwards.
const std::vector<FieldIds>& linked_field_ids() {
    // This is a function-local static: the first caller builds every table, and C++ makes any
    // concurrent first callers wait for that one build.
    static const std::vector<FieldIds> tables = [] {
        std::vector<FieldIds> all;
        for (const GrammarEntry& grammar : linked_grammars()) all.push_back(field_ids_of(grammar.entry()));
        return all;
    }();
    return tables;
}

TSFieldId field_id(TSNode node, std::string_view field) {
    const TSLanguage* language = ts_node_language(node);
    for (const FieldIds& ids : linked_field_ids()) {
        // Grammars are matched by pointer identity. A linked grammar that lacks the name answers 0
        // rather than falling through to the runtime.
        if (ids.language != language) continue;
        const auto found = ids.by_name.find(field);
        return found == ids.by_name.end() ? TSFieldId{0} : found->second;
    }
    // A language outside the linked grammars still gets an answer, at the runtime's per-call cost.
    return ts_language_field_id_for_name(language, field.data(), static_cast<std::uint32_t>(field.size()));
}

std::size_t separator_count(std::string_view qname) {
    std::size_t count = 0;
    // Each search resumes just past the last match, so "a::b::c" finds separators at 1 and 4 and
    // counts 2.
    for (std::size_t at = qname.find("::"); at != std::string_view::npos; at = qname.find("::", at + 2)) ++count;
    return count;
}

}  // namespace

bool exceeds_definition_depth(std::string_view qname, std::string_view module_path) {
    const std::size_t own = separator_count(module_path);
    const std::size_t depth = separator_count(qname);
    // The depth > own guard keeps the unsigned subtraction from wrapping. With module_path
    // "pkg::mod" (1 separator) and a qname of 258 separators, the difference of 257 exceeds 256
    // and the answer is true.
    return depth > own && depth - own > max_definition_depth;
}

std::string_view node_kind_text(TSNode node) { return ts_node_type(node); }

bool has_kind(TSNode node, std::string_view kind) { return node_kind_text(node) == kind; }

bool has_any_kind(TSNode node, std::initializer_list<std::string_view> kinds) {
    const std::string_view kind = node_kind_text(node);
    for (const std::string_view k : kinds)
        if (k == kind) return true;
    return false;
}

std::optional<TSNode> field_node(TSNode node, std::string_view field) {
    // Id 0 names no field: the runtime answers it with a null node, as it
    // does for an unknown name.
    const TSNode child = ts_node_child_by_field_id(node, field_id(node, field));
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

std::vector<TSNode> field_children(TSNode node, std::string_view field) {
    std::vector<TSNode> found;
    const TSFieldId id = field_id(node, field);
    std::uint32_t left = ts_node_child_count(node);
    // An unknown field or a childless node returns empty without building a cursor.
    if (id == 0 || left == 0) return found;
    ChildCursor cursor(node);
    if (!ts_tree_cursor_goto_first_child(&cursor.cursor)) return found;
    while (true) {
        if (ts_tree_cursor_current_field_id(&cursor.cursor) == id)
            found.push_back(ts_tree_cursor_current_node(&cursor.cursor));
        // Counting down the child count ends the walk on the last child instead of asking the
        // cursor for one more sibling.
        if (--left == 0 || !ts_tree_cursor_goto_next_sibling(&cursor.cursor)) return found;
    }
}

void append_named_children(ChildCursor& cursor, TSNode node, std::vector<TSNode>& out) {
    // The walk stops at the last named child: a step past the last child
    // fails only after it has cost as much as a real one, and the trailing
    // punctuation of a list is not worth stepping over.
    std::uint32_t named_left = ts_node_named_child_count(node);
    if (named_left == 0) return;
    // Resetting lets one cursor serve every node a walk expands, as the walk templates in the
    // header do.
    ts_tree_cursor_reset(&cursor.cursor, node);
    if (!ts_tree_cursor_goto_first_child(&cursor.cursor)) return;
    while (true) {
        const TSNode child = ts_tree_cursor_current_node(&cursor.cursor);
        if (ts_node_is_named(child)) {
            out.push_back(child);
            if (--named_left == 0) return;
        }
        if (!ts_tree_cursor_goto_next_sibling(&cursor.cursor)) return;
    }
}

std::vector<TSNode> named_children(TSNode node) {
    std::vector<TSNode> out;
    ChildCursor cursor(node);
    append_named_children(cursor, node, out);
    return out;
}

std::vector<TSNode> all_children(TSNode node) {
    std::vector<TSNode> out;
    const std::uint32_t count = ts_node_child_count(node);
    if (count == 0) return out;
    out.reserve(count);
    ChildCursor cursor(node);
    if (!ts_tree_cursor_goto_first_child(&cursor.cursor)) return out;
    while (true) {
        out.push_back(ts_tree_cursor_current_node(&cursor.cursor));
        // Stopping at the child count spares the failing step past the last child.
        if (out.size() == count || !ts_tree_cursor_goto_next_sibling(&cursor.cursor)) return out;
    }
}

std::optional<TSNode> first_named_child(TSNode node) {
    if (ts_node_named_child_count(node) == 0) return std::nullopt;
    ChildCursor cursor(node);
    if (!ts_tree_cursor_goto_first_child(&cursor.cursor)) return std::nullopt;
    do {
        const TSNode child = ts_tree_cursor_current_node(&cursor.cursor);
        if (ts_node_is_named(child)) return child;
    } while (ts_tree_cursor_goto_next_sibling(&cursor.cursor));
    return std::nullopt;
}

std::optional<TSNode> first_named_child_of_kind(TSNode node, std::string_view kind) {
    std::uint32_t named_left = ts_node_named_child_count(node);
    if (named_left == 0) return std::nullopt;
    ChildCursor cursor(node);
    if (!ts_tree_cursor_goto_first_child(&cursor.cursor)) return std::nullopt;
    while (true) {
        const TSNode child = ts_tree_cursor_current_node(&cursor.cursor);
        if (ts_node_is_named(child)) {
            if (has_kind(child, kind)) return child;
            // Once every named child has been checked the search ends, leaving any trailing
            // unnamed tokens unvisited.
            if (--named_left == 0) return std::nullopt;
        }
        if (!ts_tree_cursor_goto_next_sibling(&cursor.cursor)) return std::nullopt;
    }
}

std::string_view node_bytes(TSNode node, const SourceText& source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    // Offsets outside the source give an empty view, so substr is never asked to start past the
    // end.
    if (start > end || end > source.bytes.size()) return {};
    return source.bytes.substr(start, end - start);
}

std::string_view field_text(TSNode node, std::string_view field, const SourceText& source) {
    const auto child = field_node(node, field);
    return child ? node_text(*child, source) : std::string_view{};
}

std::uint64_t start_line_1based(TSNode node) { return std::uint64_t{ts_node_start_point(node).row} + 1; }
std::uint64_t start_col_1based(TSNode node) { return std::uint64_t{ts_node_start_point(node).column} + 1; }

void push_children_in_source_order(TSNode node, std::size_t scope, std::vector<ScopedNode>& stack) {
    const std::vector<TSNode> children = named_children(node);
    // Pushing from the last child back leaves the first child on top, so popping yields source
    // order.
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(ScopedNode{*child, scope});
}

TSSymbol named_symbol(const TSLanguage* language, std::string_view name) {
    // The final true asks for a named kind, so an anonymous token spelt the same is not matched.
    return ts_language_symbol_for_name(language, name.data(), static_cast<std::uint32_t>(name.size()), true);
}

bool holds_offset_within(TextMarks& marks, TSNode node) {
    return holds_offset_between(marks, ts_node_start_byte(node), ts_node_end_byte(node));
}

}  // namespace tarnwick
