/*
 * Builds the per-grammar symbol tables and the byte marks that let the call walk skip subtrees
 * which cannot contain a call.
 */
#include "parsers/code/typescript/ts_syntax.h"

#include <cstddef>
#include <cstdint>

#include "parsers/code/grammars.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick::typescript {
namespace {

ScriptSymbols symbols_of(const TSLanguage* language) {
    // Initialized by position, so the order here must follow the field order of ScriptSymbols.
    return ScriptSymbols{named_symbol(language, "call_expression"), named_symbol(language, "class"),
                         named_symbol(language, "class_declaration"), named_symbol(language, "method_definition"),
                         named_symbol(language, "function_declaration")};
}

}  // namespace

std::string_view string_literal_content(TSNode literal, const SourceText& source) {
    return strip_matching_quotes(trim_whitespace(node_text(literal, source)), "`'\"");
}

const ScriptSymbols& script_symbols(const TSLanguage* grammar) {
    // Function-local statics are built once, on first use; any grammar other than TSX gets the
    // TypeScript table.
    static const ScriptSymbols typescript = symbols_of(tree_sitter_typescript());
    static const ScriptSymbols tsx = symbols_of(tree_sitter_tsx());
    return grammar == tree_sitter_tsx() ? tsx : typescript;
}

TextMarks call_marks(std::string_view text) {
    TextMarks marks;
    // A forward scan keeps offsets ascending: "f(x, `y`)" gives 1, 5 and 7.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '(' || text[at] == '`') marks.offsets.push_back(static_cast<std::uint32_t>(at));
    }
    return marks;
}

bool holds_no_call(TextMarks& marks, TSNode node) {
    // Nodes with a parse error are always walked, because a token the parser inserted takes no
    // bytes.
    return !ts_node_has_error(node) && !holds_offset_within(marks, node);
}

}  // namespace tarnwick::typescript
