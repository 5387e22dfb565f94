// Python specifics over the shared syntax helpers of the parser frame.
#pragma once

#include <tree_sitter/api.h>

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
};

// The child under a field; absent when the node has none.
std::optional<TSNode> python_field(TSNode node, PythonField field);

// Text of a field's child; empty when the field is missing.
std::string_view python_field_text(TSNode node, PythonField field, const SourceText& source);

// Offsets in a file, in order, and where the last question left off.
struct TextMarks {
    std::vector<std::uint32_t> offsets;
    std::size_t next = 0;  // the first offset at or after the last node asked about
};

// Where the body walks may find what they look for: every '(' (a call's
// arguments open with one) and every "self" (the receiver of the attributes
// methods record). A node whose bytes hold none of them holds no such thing,
// unless the parser recovered from an error inside it: a token it supposes
// missing takes no bytes.
struct BodyMarks {
    TextMarks parens;
    TextMarks selves;
};

BodyMarks body_marks(std::string_view text);

// Whether the node can hold no call. Both questions are answered in time
// linear over a walk that asks in source order (as pre-order walks do); any
// order is answered correctly.
bool holds_no_call(BodyMarks& marks, TSNode node);

// Whether the node can hold no call and no attribute of self.
bool holds_no_call_and_no_self(BodyMarks& marks, TSNode node);

// Walks the named nodes from `start` down (start included) with one tree
// cursor and calls emit(node, symbol, definitions_around) for each after all
// of its descendants: a post-order in source order. Nested class and function
// definitions are neither emitted nor entered unless enter_definitions is
// set; then definitions_around counts the definitions enclosing the node
// below `start`. A node with children for which skip(node) is true is
// neither emitted nor entered: skip says the subtree holds nothing the
// caller looks for. skip is asked in source order.
//
// The reverse of this order is the order of walk_named_depth_first (a node,
// then its children from the last to the first), so a caller that collects
// nodes here and goes through them backwards sees them as that walk would.
template <class Skip, class Emit>
void walk_python_post_order(TSNode start, bool enter_definitions, Skip&& skip, Emit&& emit) {
    const PythonSymbols& symbols = python_symbols();
    const auto is_definition = [&](TSSymbol symbol) {
        return symbol == symbols.class_definition || symbol == symbols.function_definition;
    };
    ChildCursor walk(start);
    TSTreeCursor& cursor = walk.cursor;
    // Per entered node, how many of its children are still to come. Asking
    // the cursor for the next sibling of a last child costs as much as a
    // step, so the walk climbs to the parent as soon as the count is spent.
    std::vector<std::uint32_t> children_left;
    std::uint32_t definitions_around = 0;
    while (true) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const TSSymbol symbol = ts_node_symbol(node);
        const bool definition = is_definition(symbol);
        // Only named nodes are visited, as named-children walks do.
        if (ts_node_is_named(node) && (enter_definitions || !definition)) {
            const std::uint32_t children = ts_node_child_count(node);
            if (children == 0) {
                emit(node, symbol, definitions_around);
            } else if (!skip(node)) {
                if (ts_tree_cursor_goto_first_child(&cursor)) {
                    children_left.push_back(children - 1);
                    if (definition) ++definitions_around;
                    continue;
                }
                emit(node, symbol, definitions_around);
            }
        }
        // On to the next sibling, emitting every finished parent on the way.
        while (true) {
            if (children_left.empty()) return;
            if (children_left.back() > 0) {
                --children_left.back();
                if (ts_tree_cursor_goto_next_sibling(&cursor)) break;
            }
            children_left.pop_back();
            ts_tree_cursor_goto_parent(&cursor);
            const TSNode parent = ts_tree_cursor_current_node(&cursor);
            const TSSymbol parent_symbol = ts_node_symbol(parent);
            if (is_definition(parent_symbol)) --definitions_around;
            emit(parent, parent_symbol, definitions_around);
        }
    }
}

}  // namespace tarnwick
