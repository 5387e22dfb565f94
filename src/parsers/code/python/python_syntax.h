// Python specifics over the shared syntax helpers of the parser frame.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

// The node kinds the Python walks look for on every node, as the grammar's
// symbols: one integer comparison per node instead of a comparison of kind
// names. Made once from the linked grammar and never changed afterwards.
struct PythonSymbols {
    TSSymbol call = 0;
    TSSymbol attribute = 0;
    TSSymbol assignment = 0;
    TSSymbol class_definition = 0;
    TSSymbol function_definition = 0;
    TSSymbol string = 0;
    TSSymbol identifier = 0;
};

const PythonSymbols& python_symbols();

// The grammar fields the Python rules read, looked up by an index into a
// table of field ids made once, not by name.
enum class PythonField {
    alias,
    arguments,
    attribute,
    body,
    function,
    left,
    module_name,
    name,
    object,
    parameters,
    return_type,
    right,
    superclasses,
    type,
    value,
};

// The child under a field; absent when the node has none.
std::optional<TSNode> python_field(TSNode node, PythonField field);

// Text of a field's child; empty when the field is missing.
std::string_view python_field_text(TSNode node, PythonField field, const SourceText& source);

// Whether a text is two plain names around one '.', spaces and tabs allowed:
// the text of an attribute whose children are the two names and the dot,
// when the parser recovered from no error inside it.
bool is_plain_attribute_text(std::string_view text);

// Where the body walks may find what they look for. A call's arguments open
// with a '(' after the call's first byte, so a node holds a call only when a
// '(' follows its first byte. An attribute of self is "self" followed by '.'
// with nothing but whitespace, comments or line continuations between, so
// "self" is marked only where such a '.' may follow (not in "self_x",
// "self," or "self)"). A string holds calls and attributes only inside
// interpolations, which open with '{'. A node whose bytes hold none of them
// holds no such thing, unless the parser recovered from an error inside it:
// a token it supposes missing takes no bytes.
struct BodyMarks {
    std::string_view text;  // the file's text, to read a node's bytes
    TextMarks parens;
    TextMarks selves;
    TextMarks braces;
};

BodyMarks body_marks(std::string_view text);

// How the walks for calls treat a node with children: pass over one that can
// hold no call; emit a call that holds no other call (one '(' after its
// first byte) without entering it. Answered in time linear over a walk that
// asks in source order (as pre-order walks do); any order is answered
// correctly.
SubtreeStep call_walk_step(BodyMarks& marks, TSNode node);

// The same for the walks for calls and attributes of self: pass over a node
// that can hold neither, emit without entering a call that holds no other
// call and no "self", and an attribute of two plain names (self.x) whose
// children hold nothing more.
SubtreeStep call_and_self_walk_step(BodyMarks& marks, TSNode node);

// The first offset at or after `from` where a call may lie whose arguments
// open there or later: the next '(' after `from` (a call's own first byte
// holds none). For walk_python_post_order by goals next to call_walk_step.
inline std::uint32_t next_call_goal(BodyMarks& marks, std::uint32_t from) {
    return from == no_offset ? no_offset : next_offset_from(marks.parens, from + 1);
}

// The same for a call or an attribute of self: the nearer of the next '('
// after `from` and the next marked "self" at or after it. Next to
// call_and_self_walk_step.
inline std::uint32_t next_call_or_self_goal(BodyMarks& marks, std::uint32_t from) {
    return std::min(next_call_goal(marks, from), next_offset_from(marks.selves, from));
}

// Whether a node of the symbol is a class or function definition: the
// boundary of the Python walks.
inline bool is_python_definition(TSSymbol symbol) {
    const PythonSymbols& symbols = python_symbols();
    return symbol == symbols.class_definition || symbol == symbols.function_definition;
}

// The frame's post-order walk (walk_named_post_order, or with a next_goal
// walk_named_post_order_by_goals) with class and function definitions as the
// boundaries; definitions_around counts the definitions enclosing the node
// below `start`.
template <class Skip, class Emit>
void walk_python_post_order(TSNode start, bool enter_definitions, Skip&& skip, Emit&& emit) {
    walk_named_post_order(start, is_python_definition, enter_definitions, skip, emit);
}

template <class Skip, class NextGoal, class Emit>
void walk_python_post_order(TSNode start, bool enter_definitions, Skip&& skip, NextGoal&& next_goal, Emit&& emit) {
    walk_named_post_order_by_goals(start, is_python_definition, enter_definitions, skip, next_goal, emit);
}

}  // namespace tarnwick
