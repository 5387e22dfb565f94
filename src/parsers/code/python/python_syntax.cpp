#include "parsers/code/python/python_syntax.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "parsers/code/grammars.h"

namespace tarnwick {
namespace {

// In the order of PythonField.
constexpr std::array<std::string_view, 14> field_names = {
    "alias", "arguments", "attribute", "body",        "function",     "left",         "module_name",
    "name",  "object",    "parameters", "return_type", "right",        "superclasses", "type"};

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

}  // namespace

const PythonSymbols& python_symbols() {
    static const PythonSymbols symbols = [] {
        const TSLanguage* language = tree_sitter_python();
        return PythonSymbols{named_symbol(language, "call"), named_symbol(language, "attribute"),
                             named_symbol(language, "assignment"), named_symbol(language, "class_definition"),
                             named_symbol(language, "function_definition")};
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

BodyMarks body_marks(std::string_view text) {
    BodyMarks marks;
    for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
        marks.parens.offsets.push_back(static_cast<std::uint32_t>(at));
    }
    for (std::size_t at = text.find("self"); at != std::string_view::npos; at = text.find("self", at + 4)) {
        marks.selves.offsets.push_back(static_cast<std::uint32_t>(at));
    }
    return marks;
}

bool holds_no_call(BodyMarks& marks, TSNode node) {
    return !ts_node_has_error(node) && !holds_offset_within(marks.parens, node);
}

bool holds_no_call_and_no_self(BodyMarks& marks, TSNode node) {
    return holds_no_call(marks, node) && !holds_offset_within(marks.selves, node);
}

}  // namespace tarnwick
