// TypeScript-specific syntax helpers; kinds, fields, children and node texts
// come from the parser frame's syntax helpers.
#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick::typescript {

// The content of a string literal node: its text without surrounding white
// space and without one pair of matching quotes (backtick, single or double);
// escape sequences stay as written. Empty when the text is not valid UTF-8.
std::string_view string_literal_content(TSNode literal, const SourceText& source);

// The node kinds the call walk looks for on every node, as the grammar's
// symbols: one integer comparison per node instead of a comparison of kind
// names. The TypeScript and TSX grammars number their symbols apart, so
// there is one table per grammar, made once.
struct ScriptSymbols {
    TSSymbol call_expression = 0;
    // Kinds whose bodies belong to another caller (or to none); the grammar
    // names a class expression "class".
    TSSymbol class_expression = 0;
    TSSymbol class_declaration = 0;
    TSSymbol method_definition = 0;
    TSSymbol function_declaration = 0;
};

const ScriptSymbols& script_symbols(const TSLanguage* grammar);

// Where a call may start its arguments: every '(' and every '`' (a tagged
// template such as sql`...` is a call without parentheses), in order. A node
// whose bytes hold neither holds no call, unless the parser recovered from an
// error inside it: a token it supposes missing takes no bytes.
TextMarks call_marks(std::string_view text);

// Whether the node can hold no call.
bool holds_no_call(TextMarks& marks, TSNode node);

}  // namespace tarnwick::typescript
