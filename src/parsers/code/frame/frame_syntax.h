// Read-only helpers over a tree-sitter syntax tree, shared by every parser:
// node kinds, fields and children (node texts are in node_builders.h), and
// the explicit-stack walks that keep deeply nested input off the native
// stack. Children are always listed through a tree cursor: indexed child
// access rescans the children for every index, which is quadratic on wide
// nodes.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/records.h"
#include "parsers/code/node_builders.h"  // SourceText, node_text
#include "text/unicode_text.h"

namespace tarnwick {

// Definitions nested deeper than this many named scopes below their file
// make no node (nor do their members). Real code stays far below; each level
// repeats its ancestors' names and text, so a hostile nesting would cost the
// square of its depth.
inline constexpr std::size_t max_definition_depth = 256;

// Whether qname lies more than max_definition_depth named scopes below
// module_path: its "::" separators beyond the module path's own.
bool exceeds_definition_depth(std::string_view qname, std::string_view module_path);

// The grammar's kind name of the node ("call_expression", "identifier", ...).
std::string_view node_kind_text(TSNode node);

// Whether the node's kind name is exactly `kind`.
bool has_kind(TSNode node, std::string_view kind);

// Whether the node's kind name is one of `kinds`.
bool has_any_kind(TSNode node, std::initializer_list<std::string_view> kinds);

// The grammar's symbol of a named node kind; 0 when the grammar has none.
TSSymbol named_symbol(const TSLanguage* language, std::string_view name);

// The child under a field name of the grammar; absent when the node has no
// such field or the field is empty. Field names are looked up in a table made
// once per grammar, so the lookup does not compare every field name in turn,
// and each thread remembers its recent answers by grammar and by where the
// name lies, so a parser's literal names are found again without hashing.
std::optional<TSNode> field_node(TSNode node, std::string_view field);

// Every child standing under the field, in source order (a field such as
// "argument" may hold several children).
std::vector<TSNode> field_children(TSNode node, std::string_view field);

// The node's slice as it is, valid UTF-8 or not: for a caller that keeps only
// a bounded part of a long text and checks that part alone.
std::string_view node_bytes(TSNode node, const SourceText& source);

// Text of a field's child; empty when the field is missing.
std::string_view field_text(TSNode node, std::string_view field, const SourceText& source);

// A tree cursor owned by one walk, reused for every node it expands.
struct ChildCursor {
    TSTreeCursor cursor;
    explicit ChildCursor(TSNode start) : cursor(ts_tree_cursor_new(start)) {}
    ~ChildCursor() { ts_tree_cursor_delete(&cursor); }
    ChildCursor(const ChildCursor&) = delete;
    ChildCursor& operator=(const ChildCursor&) = delete;
};

// Appends the named children of a node (comments included) to a list, in
// source order.
void append_named_children(ChildCursor& cursor, TSNode node, std::vector<TSNode>& out);

// The named children of a node, in source order (comments included).
std::vector<TSNode> named_children(TSNode node);

// Every child of a node, named or not (punctuation and keywords included).
std::vector<TSNode> all_children(TSNode node);

// The first named child; absent when there is none.
std::optional<TSNode> first_named_child(TSNode node);

// The first named child of the given kind; absent when there is none.
std::optional<TSNode> first_named_child_of_kind(TSNode node, std::string_view kind);

// 1-based line and column (byte column) of the node's start, as the ROUTE_METHOD
// and ENDPOINT_HIT payloads write them.
std::uint64_t start_line_1based(TSNode node);
std::uint64_t start_col_1based(TSNode node);

// A node waiting on a declaration walk's explicit stack, with the index of
// its scope in the walk's list of scopes.
struct ScopedNode {
    TSNode node;
    std::size_t scope = 0;
};

// Pushes the named children of a node, all in the given scope, so that they
// are taken off the stack in source order.
void push_children_in_source_order(TSNode node, std::size_t scope, std::vector<ScopedNode>& stack);

// Depth-first walk with an explicit stack: pop the last entry, call
// visit(node); when it returns true the node's named children are pushed in
// source order, so later siblings are visited before earlier ones.
template <class Visit>
void walk_named_depth_first(TSNode start, Visit&& visit) {
    ChildCursor cursor(start);
    std::vector<TSNode> stack{start};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        if (visit(node)) append_named_children(cursor, node, stack);
    }
}

// The frame's stack walk over a function body: the body node is visited
// first; then, repeatedly, the last node is taken off the stack, visited, and
// its named children are pushed in source order, except children whose kind
// is one of `excluded` (nested functions, lambdas, types): those are neither
// visited nor entered. Later siblings are therefore visited before earlier
// ones (a(); b(); visits the call of b first).
template <class Visit>
void frame_stack_walk(TSNode body, std::initializer_list<std::string_view> excluded, Visit&& visit) {
    ChildCursor cursor(body);
    std::vector<TSNode> stack{body};
    std::vector<TSNode> children;
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        visit(node);
        children.clear();
        append_named_children(cursor, node, children);
        for (const TSNode child : children)
            if (!has_any_kind(child, excluded)) stack.push_back(child);
    }
}

// Depth-first walk in source order (a node before its descendants, earlier
// siblings before later ones) with an explicit stack, so it is safe on any
// nesting depth. visit(node) returns whether to enter the node's named
// children.
template <class Visit>
void walk_named_in_order(TSNode start, Visit&& visit) {
    ChildCursor cursor(start);
    std::vector<TSNode> stack{start};
    std::vector<TSNode> children;
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        if (!visit(node)) continue;
        children.clear();
        append_named_children(cursor, node, children);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// Offsets in a file, in order, and where the last question left off: what a
// walk asks to learn whether a node's bytes hold a given character.
struct TextMarks {
    std::vector<std::uint32_t> offsets;
    std::size_t next = 0;  // the first offset at or after the last node asked about
};

// The first offset at or after `at`; no_offset when there is none. Answered
// in time linear over a walk that asks in source order (as pre-order walks
// do); any order is answered correctly. Inline: the body walks ask for every
// node they visit.
inline constexpr std::uint32_t no_offset = std::numeric_limits<std::uint32_t>::max();
inline std::uint32_t next_offset_from(TextMarks& marks, std::uint32_t at) {
    const std::vector<std::uint32_t>& offsets = marks.offsets;
    if (marks.next > offsets.size() || (marks.next > 0 && offsets[marks.next - 1] >= at)) {
        marks.next = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), at) - offsets.begin());
    }
    while (marks.next < offsets.size() && offsets[marks.next] < at) ++marks.next;
    return marks.next < offsets.size() ? offsets[marks.next] : no_offset;
}

// Whether an offset lies in [start, end), answered as next_offset_from.
inline bool holds_offset_between(TextMarks& marks, std::uint32_t start, std::uint32_t end) {
    return next_offset_from(marks, start) < end;
}

// Whether an offset lies between the node's first byte and its end.
bool holds_offset_within(TextMarks& marks, TSNode node);

// What a post-order walk does with a node that has children: enter it, pass
// over it (neither emitted nor entered: its subtree holds nothing the caller
// looks for), or emit it without entering (nothing below it is wanted).
enum class SubtreeStep { enter, pass_over, emit_only };

// A walk's skip answers with a SubtreeStep, or with true for pass_over.
template <class Skip>
SubtreeStep subtree_step(Skip& skip, TSNode node) {
    if constexpr (std::is_same_v<std::invoke_result_t<Skip&, TSNode>, SubtreeStep>) {
        return skip(node);
    } else {
        return skip(node) ? SubtreeStep::pass_over : SubtreeStep::enter;
    }
}

// Walks the named nodes from `start` down (start included) with one tree
// cursor and calls emit(node, symbol, boundaries_around) for each after all
// of its descendants: a post-order in source order. Nodes whose grammar
// symbol is_boundary(symbol) accepts (nested definitions, say) are neither
// emitted nor entered unless enter_boundaries is set; then
// boundaries_around counts the boundaries enclosing the node below `start`.
// skip(node) is asked for every node with children, in source order: true
// (or SubtreeStep::pass_over) passes over the node, SubtreeStep::emit_only
// emits it without entering it.
//
// The reverse of this order is the order of walk_named_depth_first (a node,
// then its children from the last to the first), so a caller that collects
// nodes here and goes through them backwards sees them as that walk would.
template <class IsBoundary, class Skip, class Emit>
void walk_named_post_order(TSNode start, IsBoundary&& is_boundary, bool enter_boundaries, Skip&& skip,
                           Emit&& emit) {
    ChildCursor walk(start);
    TSTreeCursor& cursor = walk.cursor;
    // Per entered node, how many of its named children are still to come.
    // Each step costs the runtime as much as the last, so the walk climbs to
    // the parent as soon as the count is spent: it never steps over the
    // closing punctuation that ends most lists, nor past the last child.
    std::vector<std::uint32_t> named_left;
    std::uint32_t boundaries_around = 0;
    while (true) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const TSSymbol symbol = ts_node_symbol(node);
        const bool boundary = is_boundary(symbol);
        // Only named nodes are visited, as named-children walks do.
        const bool named = ts_node_is_named(node);
        if (named && !named_left.empty()) --named_left.back();
        if (named && (enter_boundaries || !boundary)) {
            const SubtreeStep step =
                ts_node_child_count(node) == 0 ? SubtreeStep::emit_only : subtree_step(skip, node);
            if (step == SubtreeStep::enter) {
                // A node whose children are all punctuation or keywords has
                // nothing below it to visit.
                const std::uint32_t named_children = ts_node_named_child_count(node);
                if (named_children > 0 && ts_tree_cursor_goto_first_child(&cursor)) {
                    named_left.push_back(named_children);
                    if (boundary) ++boundaries_around;
                    continue;
                }
            }
            if (step != SubtreeStep::pass_over) emit(node, symbol, boundaries_around);
        }
        // On to the next sibling, emitting every finished parent on the way.
        while (true) {
            if (named_left.empty()) return;
            if (named_left.back() > 0 && ts_tree_cursor_goto_next_sibling(&cursor)) break;
            named_left.pop_back();
            ts_tree_cursor_goto_parent(&cursor);
            const TSNode parent = ts_tree_cursor_current_node(&cursor);
            const TSSymbol parent_symbol = ts_node_symbol(parent);
            if (is_boundary(parent_symbol)) --boundaries_around;
            emit(parent, parent_symbol, boundaries_around);
        }
    }
}

// walk_named_post_order for a caller that knows where what it looks for may
// lie: next_goal(offset) gives the first offset at or after `offset` where a
// wanted node's bytes may lie (no_offset when none is left). Inside a node
// the parser recovered no error in, the walk goes from child to child by
// those offsets, each found by one descent from the node through the hidden
// nodes that hold long lists: a child holding none of them is neither
// visited nor emitted, so the skip must pass over every such child, and a
// childless named node holding none is not emitted (the caller wants no
// leaf). A cursor would step over every child and punctuation token, each
// step costing the runtime a climb through those hidden nodes. Inside a
// node with an error (a supposed missing token takes no bytes) every named
// child is visited, listed with one cursor.
template <class IsBoundary, class Skip, class NextGoal, class Emit>
void walk_named_post_order_by_goals(TSNode start, IsBoundary&& is_boundary, bool enter_boundaries, Skip&& skip,
                                    NextGoal&& next_goal, Emit&& emit) {
    // An entered node: where its children are looked for from (by goals),
    // or where its listed children are (in `listed`, from first to end).
    struct Entered {
        TSNode node;
        TSSymbol symbol;
        bool by_goals;
        std::uint32_t from;
        std::uint32_t end;
        std::size_t first;
        std::size_t next;
    };
    // Made at the first node with an error: most walks meet none.
    std::optional<ChildCursor> cursor;
    std::vector<Entered> entered;
    std::vector<TSNode> listed;
    std::uint32_t boundaries_around = 0;
    // The next child of the innermost entered node worth a visit; null when
    // none is left.
    const auto next_child = [&](Entered& parent) {
        if (!parent.by_goals) return parent.next < listed.size() ? listed[parent.next++] : TSNode{};
        for (std::uint32_t goal = next_goal(parent.from); goal < parent.end; goal = next_goal(goal + 1)) {
            const TSNode child = ts_node_first_named_child_for_byte(parent.node, goal);
            if (ts_node_is_null(child)) continue;
            parent.from = ts_node_end_byte(child);
            return child;
        }
        return TSNode{};
    };
    const auto visit = [&](TSNode node) {
        const TSSymbol symbol = ts_node_symbol(node);
        const bool boundary = is_boundary(symbol);
        if (boundary && !enter_boundaries) return;
        const SubtreeStep step = ts_node_child_count(node) == 0 ? SubtreeStep::emit_only : subtree_step(skip, node);
        if (step == SubtreeStep::enter && ts_node_named_child_count(node) > 0) {
            const bool by_goals = !ts_node_has_error(node);
            Entered made{node, symbol, by_goals, ts_node_start_byte(node), ts_node_end_byte(node), listed.size(), 0};
            made.next = made.first;
            if (!by_goals) {
                if (!cursor) cursor.emplace(node);
                append_named_children(*cursor, node, listed);
            }
            entered.push_back(made);
            if (boundary) ++boundaries_around;
            return;
        }
        if (step != SubtreeStep::pass_over) emit(node, symbol, boundaries_around);
    };
    // Only named nodes are visited, as named-children walks do.
    if (!ts_node_is_named(start)) return;
    visit(start);
    while (!entered.empty()) {
        const TSNode child = next_child(entered.back());
        if (!ts_node_is_null(child)) {
            visit(child);
            continue;
        }
        const Entered done = entered.back();
        entered.pop_back();
        listed.resize(done.first);
        if (is_boundary(done.symbol)) --boundaries_around;
        emit(done.node, done.symbol, boundaries_around);
    }
}

}  // namespace tarnwick
