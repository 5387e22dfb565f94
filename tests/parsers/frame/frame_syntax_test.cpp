/*
 * Tests the tree-sitter helpers of frame_syntax, mostly on Go source. The text readers are checked
 * on valid and invalid UTF-8, and the field and child accessors against the runtime's own indexed
 * calls, on trees that include errors. Field-name lookup is checked across grammars and across
 * reused buffers. The two walks are compared for order, for skipping excluded kinds and for
 * surviving deep nesting, and TextMarks is asked offset questions in many orders.
 */
#include "parsers/code/frame/frame_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parsers/code/grammars.h"
#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

using Parsed = parse_test::ParsedText;

// Parses with the Go grammar through parse_test::parse_text; the text is moved into the returned
// value, which the tests read it back from.
Parsed parse_go_text(std::string text) { return parse_test::parse_text(tree_sitter_go(), std::move(text)); }

// Returns the first node of the kind in named pre-order, or a null node if there is none. The
// callback answers false once one is found, asking the walk to stop, and the null check keeps the
// first match even if later ones are offered.
TSNode first_of_kind(TSNode root, std::string_view kind) {
    TSNode found{};
    walk_named_in_order(root, [&](TSNode node) {
        if (ts_node_is_null(found) && has_kind(node, kind)) found = node;
        return ts_node_is_null(found);
    });
    return found;
}

// node_text hides a slice that is not valid UTF-8; node_bytes keeps it, for
// callers that check only the part they keep.
TEST(FrameSyntax, NodeBytesKeepInvalidTextNodeTextHidesIt) {
    // One invalid byte in the first literal makes the whole source invalid, while the second
    // literal stays valid.
    const Parsed parsed = parse_go_text("package p\nvar a = \"x\xffy\"\nvar b = \"ok\"\n");
    const SourceText source = source_text(parsed.text);
    ASSERT_FALSE(source.valid_utf8);
    const TSNode bad = first_of_kind(parsed.root(), "interpreted_string_literal");
    // A slice containing the bad byte reads as empty, while node_bytes gives it back untouched,
    // quotes included.
    EXPECT_EQ(node_text(bad, source), "");
    EXPECT_EQ(node_bytes(bad, source), "\"x\xffy\"");
    const TSNode spec = first_of_kind(parsed.root(), "var_declaration");
    // The enclosing declaration also contains the bad byte, yet its bytes are still readable.
    EXPECT_EQ(node_bytes(spec, source).substr(0, 5), "var a");

    const Parsed valid = parse_go_text("package p\nvar b = \"ok\"\n");
    const TSNode good = first_of_kind(valid.root(), "interpreted_string_literal");
    // On valid text the two readers agree.
    EXPECT_EQ(node_bytes(good, source_text(valid.text)), node_text(good, source_text(valid.text)));
}

TEST(FrameSyntax, FieldsChildrenAndTexts) {
    const Parsed parsed = parse_go_text("package p\nvar a, b, c = 1, 2, 3\nfunc f() { g(1, \"x\") }\n");
    const SourceText source = source_text(parsed.text);

    const TSNode spec = first_of_kind(parsed.root(), "var_spec");
    std::vector<std::string_view> names;
    // A field can hold several children: var_spec lists a, b and c under "name", in source order.
    for (const TSNode name : field_children(spec, "name")) names.push_back(node_text(name, source));
    EXPECT_EQ(names, (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(field_children(spec, "no_such_field").empty());

    const TSNode function = first_of_kind(parsed.root(), "function_declaration");
    EXPECT_EQ(field_text(function, "name", source), "f");
    EXPECT_EQ(field_text(function, "no_such_field", source), "");
    // field_node answers an empty optional for a field the node lacks, just as field_text answers
    // "" for it.
    EXPECT_FALSE(field_node(function, "type_parameters"));

    const TSNode call = first_of_kind(parsed.root(), "call_expression");
    const TSNode arguments = *field_node(call, "arguments");
    EXPECT_EQ(named_children(arguments).size(), 2u);
    EXPECT_EQ(all_children(arguments).size(), 5u);  // ( 1 , "x" )
    EXPECT_EQ(node_kind_text(*first_named_child(arguments)), "int_literal");
    EXPECT_EQ(node_text(*first_named_child_of_kind(arguments, "interpreted_string_literal"), source), "\"x\"");
    EXPECT_FALSE(first_named_child_of_kind(arguments, "identifier"));
    // has_any_kind is true when any listed kind matches, and false for an empty list.
    EXPECT_TRUE(has_any_kind(call, {"x", "call_expression"}));
    EXPECT_FALSE(has_any_kind(call, {}));
    EXPECT_EQ(start_line_1based(call), 3u);
    EXPECT_EQ(start_col_1based(call), 12u);
}

// A field name is answered for the grammar and the name asked: a name
// rewritten in place, the same literal asked of another grammar, and a long
// unknown name must each get their own answer.
TEST(FrameSyntax, FieldNamesAnswerOnlyTheirOwnGrammarAndName) {
    const Parsed go = parse_go_text("package p\nfunc f() { g() }\n");
    const SourceText go_source = source_text(go.text);
    const TSNode function = first_of_kind(go.root(), "function_declaration");

    // A std::string whose bytes are overwritten keeps its buffer, so an answer remembered by
    // address or length would go stale here.
    std::string name = "name";
    EXPECT_EQ(field_text(function, name, go_source), "f");
    name.replace(0, 4, "body");  // same address, same length, another field
    EXPECT_EQ(field_text(function, name, go_source), "{ g() }");
    name.replace(0, 4, "nope");
    EXPECT_FALSE(field_node(function, name));
    name.replace(0, 4, "name");
    EXPECT_EQ(field_text(function, name, go_source), "f");

    // The same literal in a grammar whose field ids differ.
    const Parsed rust = parse_test::parse_text(tree_sitter_rust(), "fn h() {}\nstruct S;\n");
    const SourceText rust_source = source_text(rust.text);
    // Precondition: the two grammars give "name" different ids, or the cross-grammar check below
    // could pass even with one id reused across grammars.
    ASSERT_NE(ts_language_field_id_for_name(tree_sitter_go(), "name", 4),
              ts_language_field_id_for_name(tree_sitter_rust(), "name", 4));
    std::vector<std::string_view> names;
    walk_named_in_order(rust.root(), [&](TSNode node) {
        // Every named Rust node is asked for "name"; only the function and the struct have one.
        if (const auto child = field_node(node, "name")) names.push_back(node_text(*child, rust_source));
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string_view>{"h", "S"}));
    // Asking Go again after Rust still finds f, so no Rust answer is reused for Go.
    EXPECT_EQ(field_text(function, "name", go_source), "f");

    // An unknown 200-byte name and an empty name find no field, whether asked for one child or a
    // list.
    const std::string long_name(200, 'n');
    EXPECT_FALSE(field_node(function, long_name));
    EXPECT_TRUE(field_children(function, long_name).empty());
    EXPECT_FALSE(field_node(function, ""));
}

// The child lists stop by counting children, not by a failed step; on every
// node of trees with hidden and aliased nodes, trailing comments, errors and
// missing tokens they must list exactly what the runtime's indexed access
// lists.
TEST(FrameSyntax, ChildListsMatchIndexedAccessOnEveryNode) {
    struct Case {
        const TSLanguage* language;
        const char* text;
    };
    // Besides plain trees, the second Go case and the C case carry syntax errors, so error and
    // missing nodes are walked too; most cases also end statements with comments.
    const Case cases[] = {
        {tree_sitter_go(), "package p\nfunc f(a, b int) { g(1, \"x\") /* c */ }\n// tail\n"},
        {tree_sitter_go(), "package p\nfunc f( { x := [ }\n"},
        {tree_sitter_rust(), "fn f<T: A>(x: &T) -> u8 { let (a, b) = (1, 2); m!(a); a // e\n}\nimpl S { fn g() {} }\n"},
        {tree_sitter_ruby(), "class A < B\n  def m(a, *b) = a + 1\n  x = [1, 2] # c\nend\n"},
        {tree_sitter_php(), "<?php\nfunction f($a) { return $a->b(1, 2); } // t\nclass C { public function m() {} }\n"},
        {tree_sitter_python(), "def f(a, /, *b, **c):\n    return g(a)[1:2]  # c\nclass D(E): pass\n"},
        {tree_sitter_c(), "int f(int a) { return a + ; }\n"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse_test::parse_text(c.language, c.text);
        SCOPED_TRACE(c.text);
        std::size_t checked = 0;
        // Every named node is checked against reference lists built from the runtime's indexed
        // calls.
        walk_named_in_order(parsed.root(), [&](TSNode node) {
            std::vector<TSNode> named;
            for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i)
                named.push_back(ts_node_named_child(node, i));
            std::vector<TSNode> all;
            for (std::uint32_t i = 0; i < ts_node_child_count(node); ++i) all.push_back(ts_node_child(node, i));

            // Element-wise equality by ts_node_eq; the sizes are compared first, so a shorter list
            // cannot pass.
            const auto same = [](const std::vector<TSNode>& a, const std::vector<TSNode>& b) {
                if (a.size() != b.size()) return false;
                for (std::size_t i = 0; i < a.size(); ++i)
                    if (!ts_node_eq(a[i], b[i])) return false;
                return true;
            };
            EXPECT_TRUE(same(named_children(node), named));
            EXPECT_TRUE(same(all_children(node), all));
            const std::optional<TSNode> first = first_named_child(node);
            EXPECT_EQ(first.has_value(), !named.empty());
            if (first && !named.empty()) {
                EXPECT_TRUE(ts_node_eq(*first, named.front()));
            }
            if (!named.empty()) {
                // Asked for the kind of the last named child, the search must find some child of
                // that kind, though not necessarily the last one.
                const auto last = first_named_child_of_kind(node, node_kind_text(named.back()));
                EXPECT_TRUE(last.has_value());
                if (last) {
                    EXPECT_EQ(node_kind_text(*last), node_kind_text(named.back()));
                }
            }
            EXPECT_FALSE(first_named_child_of_kind(node, "no_such_kind"));
            // For each child that carries a field, the expected list is every child under that
            // field name in order, so a field holding several children is compared as a whole.
            for (std::uint32_t i = 0; i < all.size(); ++i) {
                const char* field = ts_node_field_name_for_child(node, i);
                if (field == nullptr) continue;
                std::vector<TSNode> expected;
                for (std::uint32_t j = 0; j < all.size(); ++j) {
                    const char* other = ts_node_field_name_for_child(node, j);
                    if (other != nullptr && std::string_view(other) == field) expected.push_back(all[j]);
                }
                EXPECT_TRUE(same(field_children(node, field), expected)) << field;
            }
            ++checked;
            return true;
        });
        // More than five nodes seen, so the checks above did not pass on a near-empty walk.
        EXPECT_GT(checked, 5u);
    }
}

TEST(FrameSyntax, InvalidUtf8SlicesReadAsEmpty) {
    // The first var's value holds an invalid byte; the second is plain ASCII.
    const Parsed parsed = parse_go_text("package p\nvar s = \"\xFF\"\nvar t = 1\n");
    const SourceText source = source_text(parsed.text);
    EXPECT_FALSE(source.valid_utf8);
    std::vector<std::string_view> values;
    walk_named_in_order(parsed.root(), [&](TSNode node) {
        if (has_kind(node, "var_spec")) values.push_back(field_text(node, "value", source));
        return true;
    });
    // Only the invalid slice reads as empty: "1" still reads, although the source as a whole is
    // not valid UTF-8.
    EXPECT_EQ(values, (std::vector<std::string_view>{"", "1"}));
}

TEST(FrameSyntax, StackWalkOrderAndExclusions) {
    const Parsed parsed = parse_go_text("package p\nfunc f() { a(); b(func() { c() }); d() }\n");
    const SourceText source = source_text(parsed.text);
    const TSNode body = *field_node(first_of_kind(parsed.root(), "function_declaration"), "body");

    std::vector<std::string_view> called;
    // func_literal is excluded, so its subtree is not entered and c is never seen.
    frame_stack_walk(body, {"func_literal"}, [&](TSNode node) {
        if (has_kind(node, "call_expression")) called.push_back(field_text(node, "function", source));
    });
    // Later siblings first; the call inside the function literal is not seen.
    EXPECT_EQ(called, (std::vector<std::string_view>{"d", "b", "a"}));

    called.clear();
    // The named walk goes in source order and enters the function literal, so c appears between b
    // and d.
    walk_named_in_order(body, [&](TSNode node) {
        if (has_kind(node, "call_expression")) called.push_back(field_text(node, "function", source));
        return true;
    });
    EXPECT_EQ(called, (std::vector<std::string_view>{"a", "b", "c", "d"}));
}

TEST(FrameSyntax, WalksSurviveDeepNesting) {
    // 100000 nested parentheses; both walks must reach the bottom without exhausting the call
    // stack.
    const int depth = 100000;
    std::string text = "package p\nvar x = ";
    text.append(depth, '(');
    text += "1";
    text.append(depth, ')');
    text += "\n";
    const Parsed parsed = parse_go_text(std::move(text));
    std::size_t parens = 0;
    walk_named_in_order(parsed.root(), [&](TSNode node) {
        parens += has_kind(node, "parenthesized_expression");
        return true;
    });
    // Each level is one parenthesized_expression, so the count equals depth exactly.
    EXPECT_EQ(parens, static_cast<std::size_t>(depth));
    std::size_t visited = 0;
    frame_stack_walk(parsed.root(), {}, [&](TSNode) { ++visited; });
    // With no exclusions the stack walk visits every level plus the literal and the enclosing
    // nodes, so more than depth.
    EXPECT_GT(visited, static_cast<std::size_t>(depth));
}

// The marks answer the first offset at or after a point, and whether one
// lies in a range, whatever order the questions come in (a walk asks mostly
// forwards, but goes back to a parent's start).
TEST(FrameSyntax, TextMarksAnswerInAnyOrder) {
    // next is the first offset at or after at, or no_offset if there is none; held says whether
    // some offset lies in [at, end).
    struct Question {
        std::uint32_t at;
        std::uint32_t end;
        std::uint32_t next;  // next_offset_from(at)
        bool held;           // holds_offset_between(at, end)
    };
    // Sorted, with 7 repeated so duplicates are covered.
    const std::vector<std::uint32_t> offsets = {3, 7, 7, 20};
    // Worked answers: {0,3} holds nothing since 3 is not below the end, while {0,4} holds 3. {7,7}
    // is an empty range, there is no next offset past 20, and {19, no_offset} reaches 20.
    const std::vector<Question> questions = {
        {0, 3, 3, false}, {0, 4, 3, true},   {3, 4, 3, true},   {4, 7, 7, false}, {4, 8, 7, true},
        {8, 20, 20, false}, {21, 99, no_offset, false}, {2, 5, 3, true}, {7, 7, 7, false}, {20, 21, 20, true},
        {0, 0, 3, false}, {19, no_offset, 20, true},
    };
    // Forwards, backwards, and each after every other.
    std::vector<std::vector<Question>> orders = {questions, {questions.rbegin(), questions.rend()}};
    // Every ordered pair of the 12 questions, 144 orders, beside the full forward and backward
    // runs.
    for (const Question& first : questions) {
        for (const Question& second : questions) orders.push_back({first, second});
    }
    for (const auto& order : orders) {
        // Fresh marks for each order, and separate ones for each function, so neither answer can
        // depend on what another order or the other function asked before.
        TextMarks next_marks{offsets, 0};
        TextMarks held_marks{offsets, 0};
        for (const Question& q : order) {
            EXPECT_EQ(next_offset_from(next_marks, q.at), q.next) << "at " << q.at;
            EXPECT_EQ(holds_offset_between(held_marks, q.at, q.end), q.held) << "in [" << q.at << ", " << q.end << ")";
        }
    }
    // With no offsets there is no next offset and nothing is held, even over the widest range.
    TextMarks none{{}, 0};
    EXPECT_EQ(next_offset_from(none, 0), no_offset);
    EXPECT_FALSE(holds_offset_between(none, 0, no_offset));
}

}  // namespace
}  // namespace tarnwick
