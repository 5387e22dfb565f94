#include "parsers/code/python/python_syntax.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "parsers/code/grammars.h"

namespace tarnwick {
namespace {

// In the order of PythonField.
constexpr std::array<std::string_view, 15> field_names = {
    "alias",      "arguments",   "attribute", "body",         "function", "left",  "module_name", "name",
    "object",     "parameters",  "return_type", "right",      "superclasses", "type", "value"};

const std::array<TSFieldId, field_names.size()>& python_field_ids() {
    static const std::array<TSFieldId, field_names.size()> ids = [] {
        std::array<TSFieldId, field_names.size()> found{};
        const TSLanguage* language = tree_sitter_python();
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            found[i] = ts_language_field_id_for_name(language, field_names[i].data(),
                                                     static_cast<std::uint32_t>(field_names[i].size()));
        }
        return found;
    }();
    return ids;
}

// Whether what follows a "self" ending at `after` may be the '.' of an
// attribute: the next byte that is no ASCII whitespace is '.', the '#' of a
// comment, the backslash of a line continuation, a byte of a non-ASCII
// character (the grammar counts some as whitespace) or a control character,
// or the text ends. Any other printable character is a token of its own, or
// the identifier goes on (self_x).
bool may_reach_attribute(std::string_view text, std::size_t after) {
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' ||
                                   text[after] == '\r' || text[after] == '\f' || text[after] == '\v')) {
        ++after;
    }
    if (after == text.size()) return true;
    const auto next = static_cast<unsigned char>(text[after]);
    return next == '.' || next == '#' || next == '\\' || next < 0x21 || next > 0x7E;
}

// Whether exactly one '(' follows the node's first byte, which begins the
// range [start, end) of the node's bytes: a call with no other call inside
// it.
bool holds_one_call(BodyMarks& marks, std::uint32_t start, std::uint32_t end) {
    if (!holds_offset_between(marks.parens, start + 1, end)) return false;
    const std::size_t after = marks.parens.next + 1;
    return after >= marks.parens.offsets.size() || marks.parens.offsets[after] >= end;
}

}  // namespace

const PythonSymbols& python_symbols() {
    static const PythonSymbols symbols = [] {
        const TSLanguage* language = tree_sitter_python();
        return PythonSymbols{named_symbol(language, "call"), named_symbol(language, "attribute"),
                             named_symbol(language, "assignment"), named_symbol(language, "class_definition"),
                             named_symbol(language, "function_definition"),
                             named_symbol(language, "string"), named_symbol(language, "identifier")};
    }();
    return symbols;
}

std::optional<TSNode> python_field(TSNode node, PythonField field) {
    // Id 0 names no field: the runtime answers it with a null node.
    const TSNode child = ts_node_child_by_field_id(node, python_field_ids()[static_cast<std::size_t>(field)]);
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

std::string_view python_field_text(TSNode node, PythonField field, const SourceText& source) {
    const auto child = python_field(node, field);
    return child ? node_text(*child, source) : std::string_view{};
}

bool is_plain_attribute_text(std::string_view text) {
    std::size_t dots = 0;
    for (const char c : text) {
        if (c == '.') {
            ++dots;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == ' ' || c == '\t')) {
            return false;
        }
    }
    return dots == 1;
}

BodyMarks body_marks(std::string_view text) {
    BodyMarks marks;
    marks.text = text;
    for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
        marks.parens.offsets.push_back(static_cast<std::uint32_t>(at));
    }
    for (std::size_t at = text.find("self"); at != std::string_view::npos; at = text.find("self", at + 4)) {
        if (may_reach_attribute(text, at + 4)) marks.selves.offsets.push_back(static_cast<std::uint32_t>(at));
    }
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        marks.braces.offsets.push_back(static_cast<std::uint32_t>(at));
    }
    return marks;
}

SubtreeStep call_walk_step(BodyMarks& marks, TSNode node) {
    if (ts_node_has_error(node)) return SubtreeStep::enter;
    // A '(' after the node's first byte: any call inside the node has one,
    // after the call's own first byte.
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (!holds_offset_between(marks.parens, start + 1, end)) return SubtreeStep::pass_over;
    const TSSymbol symbol = ts_node_symbol(node);
    const PythonSymbols& symbols = python_symbols();
    // A string without an interpolation holds no call.
    if (symbol == symbols.string && !holds_offset_between(marks.braces, start, end)) return SubtreeStep::pass_over;
    if (symbol == symbols.call && holds_one_call(marks, start, end)) return SubtreeStep::emit_only;
    return SubtreeStep::enter;
}

SubtreeStep call_and_self_walk_step(BodyMarks& marks, TSNode node) {
    if (ts_node_has_error(node)) return SubtreeStep::enter;
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    const bool may_hold_self = holds_offset_between(marks.selves, start, end);
    if (!may_hold_self && !holds_offset_between(marks.parens, start + 1, end)) return SubtreeStep::pass_over;
    const TSSymbol symbol = ts_node_symbol(node);
    const PythonSymbols& symbols = python_symbols();
    // A string without an interpolation holds no call and no attribute.
    if (symbol == symbols.string && !holds_offset_between(marks.braces, start, end)) return SubtreeStep::pass_over;
    if (symbol == symbols.call && !may_hold_self && holds_one_call(marks, start, end)) {
        return SubtreeStep::emit_only;
    }
    if (symbol == symbols.attribute && start <= end && end <= marks.text.size() &&
        is_plain_attribute_text(marks.text.substr(start, end - start))) {
        return SubtreeStep::emit_only;
    }
    return SubtreeStep::enter;
}

}  // namespace tarnwick
