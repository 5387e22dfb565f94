/*
 * Tests the Python syntax helpers: tree walks over a tree-sitter parse, the body marks that let a
 * walk skip subtrees, and field lookup by index. Each test parses text with the Python grammar and
 * records the visited nodes as byte ranges and kinds. The reversed post-order walk is checked
 * against a last-child-first walk. The gated walks, driven by a step function and a goal function
 * that share one mutable BodyMarks, must keep the same calls and self attributes in the same
 * order. The field table is checked against lookup by field name.
 */
#include "parsers/code/python/python_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "parsers/code/grammars.h"
#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

using Parsed = parse_test::ParsedText;

// The returned nodes' byte offsets index into its text member, which add and the field helpers
// slice.
Parsed parse_python_text(std::string text) { return parse_test::parse_text(tree_sitter_python(), std::move(text)); }

// A node as the tests compare it: where it starts and ends and its kind.
using Visited = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>;

// An attribute whose object is the identifier self is kept as "self attribute".
void add(Visited& visited, TSNode node, std::string_view text) {
    // Copied rather than viewed so the kind can be relabeled below.
    std::string kind(node_kind_text(node));
    if (kind == "attribute") {
        // Only a bare identifier object counts. In "self.x = y.z" the node 0..6 has object 0..4,
        // which slices to "self" and is relabeled, while y.z stays "attribute". In "(self).z" the
        // object is a parenthesized expression, and in "myself.u" the identifier is "myself", so
        // both keep plain "attribute".
        const auto object = python_field(node, PythonField::object);
        if (object && has_kind(*object, "identifier") &&
            text.substr(ts_node_start_byte(*object), ts_node_end_byte(*object) - ts_node_start_byte(*object)) == "self") {
            kind = "self attribute";
        }
    }
    // Both offsets and the kind are kept, so two walks agree only if they meet the same nodes at
    // the same places.
    visited.emplace_back(ts_node_start_byte(node), ts_node_end_byte(node), kind);
}

// Only these two kinds stop a walk, so a decorator's call is still visited even when the decorated
// definition is not.
bool is_definition(TSNode node) {
    return has_kind(node, "function_definition") || has_kind(node, "class_definition");
}

// What a last-child-first walk that stops at nested definitions visits.
Visited last_child_first(TSNode start, bool enter_definitions, std::string_view text) {
    Visited visited;
    // Returning false for a definition keeps it and everything under it out of the list, which the
    // post-order walk must match when enter_definitions is false.
    walk_named_depth_first(start, [&](TSNode node) {
        if (!enter_definitions && is_definition(node)) return false;
        add(visited, node, text);
        return true;
    });
    return visited;
}

// The post-order walk, reversed, with nothing skipped.
Visited post_order_reversed(TSNode start, bool enter_definitions, std::string_view text) {
    Visited visited;
    // The skip predicate never fires, so every named node reaches the callback; the symbol and the
    // enclosing-definition count are ignored here.
    walk_python_post_order(start, enter_definitions, [](TSNode) { return false; },
                           [&](TSNode node, TSSymbol, std::uint32_t) { add(visited, node, text); });
    // Post-order puts children before their parent. For "a()" it gives identifier, argument_list,
    // call, and reversed that is call, argument_list, identifier: the parent first and then its
    // last child first.
    return {visited.rbegin(), visited.rend()};
}

// Sources the body walks meet: nesting, lambdas, f-strings with calls in
// them, parentheses in comments and strings, and broken code whose recovered
// tree holds error and missing nodes.
const std::vector<std::string> walk_sources = {
    "def f(self):\n    a(); b(c(d))\n    self.x = y.z\n    return [e(i) for i in f()]\n",
    "class A(B):\n    def m(self):\n        def inner():\n            hidden()\n        class C:\n"
    "            also_hidden()\n        shown(lambda q: q.r())\n",
    "x = f'{a.b(1)} and {c}' + \"no calls here\"  # comment (with) parens.\n",
    "def g():\n    if a == b:\n        return x + 1\n    while not done:\n        pass\n",
    "urlpatterns = [path('a/', v), re_path(r'^b$', w)]\n",
    "def broken(:\n    return requests.post('/p', data=[\n",
    "x = path('tail/'\nf(a b)\ny = a.\nclass Half(Base:\n    def m(self):\n        self.a = Foo(\n",
    "@app.route('/r', methods=['GET'])\ndef r():\n    return g(h)\n",
    "def m(self):\n    v = (self  # a comment\n         .attr)\n    w = self . other\n    return x.y\n",
    "",
    "def \xc3\xa9t\xc3\xa9():\n    caf\xc3\xa9.ol\xc3\xa9()\n",
    "def m(self):\n    \"\"\"Call f(x) on self.y.\"\"\"\n    s = 'self.z(1)' 'more (' \"self.w\"\n"
    "    t = f\"{self.a} {h(self.b)}\" + f'{{self.no}}' + rf'{k(1)!r:>{width}}'\n",
    "def m(self):\n    x = self\\\n        .r\n    y = self_s.t + myself.u + (self).z + self\xef\xbb\xbf.bom\n"
    "    f(a, (b), (c, d)); g((self), self); h(i(j), *k, **{l: m()})\n    return self\n",
    "def m(self):\n    v = f'{self.a(\n    w = 'self.b(' +\n    (self.c)\n",
    "def m(self):\n    x = [1, 2, 3, 4, 5, 6, 7, 8, 9, a(), 10, 11, 12, self.q, 13]\n    y = 1\n    z = 2\n"
    "    w = 3\n    v = 4\n    u = b(c(), d)\n    t = {'k': (1, 2), 'l': e()}\n    return (self)\n",
    "f(g(h(i(j(k())))))\nx = a.b.c.d(e).f(g).h\n",
    "def m(self):\n    x=f(a(),b(),c)+self.d;self.e=g(h)(i)[j()]\n    return(k(),self.l,(m))\n",
};

// Callers collect nodes in post-order and go through them backwards to see
// them as the last-child-first walk the rules were written against does.
TEST(PythonWalks, ReversedPostOrderIsTheLastChildFirstOrder) {
    // Every source is tried in both modes; with false, nested functions and classes drop out of
    // both lists.
    for (const std::string& source : walk_sources) {
        const Parsed parsed = parse_python_text(source);
        for (const bool enter_definitions : {false, true}) {
            EXPECT_EQ(post_order_reversed(parsed.root(), enter_definitions, parsed.text),
                      last_child_first(parsed.root(), enter_definitions, parsed.text))
                << source << " entering definitions: " << enter_definitions;
        }
        // A walk starting at a definition does not enter it unless told to.
        walk_named_in_order(parsed.root(), [&](TSNode node) {
            if (is_definition(node)) {
                EXPECT_EQ(post_order_reversed(node, false, parsed.text), Visited{}) << source;
                EXPECT_EQ(post_order_reversed(node, true, parsed.text), last_child_first(node, true, parsed.text))
                    << source;
            }
            // Returning true keeps descending, so definitions nested in others are tried too.
            return true;
        });
    }
}

// The third callback argument counts the definitions around a node. top() is at module level (0),
// in_f is inside f (1), in_m is inside f, C and m (3), and after is back to 1 even though it
// follows class C.
TEST(PythonWalks, DefinitionsAroundCountsEnclosingDefinitions) {
    const Parsed parsed = parse_python_text(
        "top()\ndef f():\n    in_f()\n    class C:\n        def m(self):\n            in_m()\n    after()\n");
    // The view that python_field_text slices to give the callee's text.
    const SourceText source = source_text(parsed.text);
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    walk_python_post_order(parsed.root(), true, [](TSNode) { return false; },
                           [&](TSNode node, TSSymbol symbol, std::uint32_t around) {
                               // Matching the grammar's symbol id selects calls without comparing
                               // kind strings.
                               if (symbol == python_symbols().call) {
                                   calls.emplace_back(python_field_text(node, PythonField::function, source), around);
                               }
                           });
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"top", 0}, {"in_f", 1}, {"in_m", 3}, {"after", 1}};
    EXPECT_EQ(calls, expected);
}

// The calls a walk found, and with_self_attributes, the attributes of self.
Visited wanted(const Visited& visited, bool with_self_attributes) {
    Visited kept;
    for (const auto& node : visited) {
        const std::string& kind = std::get<2>(node);
        if (kind == "call" || (with_self_attributes && kind == "self attribute")) kept.push_back(node);
    }
    return kept;
}

// Passing over subtrees without the marks must not lose a call or an
// attribute of self, nor change their order, broken code included.
TEST(PythonWalks, SkippingSubtreesWithoutMarksKeepsWhatTheRulesWant) {
    // Each gate pairs one rule set's step function with its goal function; with_self_attributes
    // tells wanted which kinds that rule set needs.
    struct Gate {
        SubtreeStep (*step)(BodyMarks&, TSNode);
        std::uint32_t (*goal)(BodyMarks&, std::uint32_t);
        bool with_self_attributes;
    };
    const std::vector<Gate> gates = {{call_walk_step, next_call_goal, false},
                                     {call_and_self_walk_step, next_call_or_self_goal, true}};
    for (const std::string& source : walk_sources) {
        const Parsed parsed = parse_python_text(source);
        // The full walk that enters definitions, used as the baseline for the root walk below.
        const Visited all = last_child_first(parsed.root(), true, parsed.text);
        for (const Gate& gate : gates) {
            // Going from child to child by the marks finds the same, from
            // the root and from every node below it.
            walk_named_in_order(parsed.root(), [&](TSNode start) {
                for (const bool enter_definitions : {false, true}) {
                    // The step and goal functions take the marks by non-const reference, so each
                    // walk gets its own.
                    BodyMarks marks = body_marks(parsed.text);
                    Visited by_goals;
                    // This overload also takes a goal function fed a byte offset and answering
                    // from the same marks; the comparison demands that following it loses nothing.
                    walk_python_post_order(
                        start, enter_definitions, [&](TSNode node) { return gate.step(marks, node); },
                        [&](std::uint32_t from) { return gate.goal(marks, from); },
                        [&](TSNode node, TSSymbol, std::uint32_t) { add(by_goals, node, parsed.text); });
                    EXPECT_EQ(wanted({by_goals.rbegin(), by_goals.rend()}, gate.with_self_attributes),
                              wanted(last_child_first(start, enter_definitions, parsed.text),
                                     gate.with_self_attributes))
                        << source << " from " << node_kind_text(start) << " at " << ts_node_start_byte(start)
                        << " with self attributes: " << gate.with_self_attributes
                        << " entering definitions: " << enter_definitions;
                }
                return true;
            });
            // A second root walk with the step alone, counting how often each shortcut is taken.
            BodyMarks marks = body_marks(parsed.text);
            Visited skipping;
            std::size_t passed_over = 0;
            std::size_t emitted_only = 0;
            walk_python_post_order(
                parsed.root(), true,
                [&](TSNode node) {
                    const SubtreeStep step = gate.step(marks, node);
                    // The counters show the gate really skips, so equal lists do not come only
                    // from nothing being skipped.
                    passed_over += step == SubtreeStep::pass_over ? 1 : 0;
                    emitted_only += step == SubtreeStep::emit_only ? 1 : 0;
                    return step;
                },
                [&](TSNode node, TSSymbol, std::uint32_t) { add(skipping, node, parsed.text); });
            EXPECT_EQ(wanted({skipping.rbegin(), skipping.rend()}, gate.with_self_attributes),
                      wanted(all, gate.with_self_attributes))
                << source << " with self attributes: " << gate.with_self_attributes;
            // This source holds comparisons and loops but no call, so some subtree must be passed
            // over.
            if (source.starts_with("def g()")) {
                EXPECT_GT(passed_over, 0u) << "the comparisons hold no call";
            }
            if (source.starts_with("def f(self)")) {
                EXPECT_GT(emitted_only, 0u) << "a(), c(d)'s d and self.x need no entering";
            }
        }
    }
}

// Every '(' and '{' is marked; "self" only where an attribute's '.' may
// follow it, over whitespace, a comment or a line continuation.
TEST(PythonWalks, BodyMarksListParensBracesAndSelvesBeforeADot) {
    // Each list holds byte offsets into the text: the '(' marks, the "self" starts and the '{'
    // marks.
    struct Case {
        std::string text;
        std::vector<std::uint32_t> parens;
        std::vector<std::uint32_t> selves;
        std::vector<std::uint32_t> braces;
    };
    // Cases worth tracing: "selfself" marks only 4 and "myself.sel" marks 2, so a letter before
    // self does not stop a mark, while one after it does. "x = self" at the end of the text is
    // marked, but self before ',', ')', '[' or '(' is not. In "f'{self.a}' {{}}" the self inside
    // the f-string is marked and only the '{' bytes (2, 12, 13) are listed, never '}'. The texts
    // built with an explicit length of 7 show that a NUL byte does not end the scan.
    const std::vector<Case> cases = {
        {"", {}, {}, {}},
        {"abc", {}, {}, {}},
        {"(", {0}, {}, {}},
        {"a.b(c)", {3}, {}, {}},
        {"((", {0, 1}, {}, {}},
        {"self.x = f(self)", {10}, {0}, {}},
        {"self . x", {}, {0}, {}},
        {"(self\n  .x)", {0}, {1}, {}},
        {"(self  # c\n .x)", {0}, {1}, {}},
        {"self\\\n.x", {}, {0}, {}},
        {"self\xef\xbb\xbf.x", {}, {0}, {}},
        {"x = self", {}, {4}, {}},
        {"selfself", {}, {4}, {}},
        {"myself.sel", {}, {2}, {}},
        {"self_x.y, selfish.z, self[0], self(), self, self)", {34}, {}, {}},
        {"f'{self.a}' {{}}", {}, {3}, {2, 12, 13}},
        {std::string("a\0(self", 7), {2}, {3}, {}},
        {std::string("self\0.x", 7), {}, {0}, {}},
    };
    for (const auto& [text, parens, selves, braces] : cases) {
        const BodyMarks marks = body_marks(text);
        EXPECT_EQ(marks.parens.offsets, parens) << text;
        EXPECT_EQ(marks.selves.offsets, selves) << text;
        EXPECT_EQ(marks.braces.offsets, braces) << text;
    }
}

// One marks object is asked in source order and another in reverse order; the answers must match
// both times. "b = c.d" passes both gates since its attribute is not of self, "f(g)" passes
// neither, and "h = self.i" passes only the call gate.
TEST(PythonWalks, BodyMarksAnswerInAnyOrder) {
    const Parsed parsed = parse_python_text("a = 1\nb = c.d\ne = 'no'\nf(g)\nh = self.i\n");
    std::vector<TSNode> statements = named_children(parsed.root());
    ASSERT_EQ(statements.size(), 5u);
    const std::vector<bool> no_call = {true, true, true, false, true};
    const std::vector<bool> no_call_no_self = {true, true, true, false, false};
    const auto passed_over = [](SubtreeStep step) { return step == SubtreeStep::pass_over; };
    BodyMarks forward = body_marks(parsed.text);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        EXPECT_EQ(passed_over(call_walk_step(forward, statements[i])), no_call[i]) << i;
        EXPECT_EQ(passed_over(call_and_self_walk_step(forward, statements[i])), no_call_no_self[i]) << i;
    }
    BodyMarks backward = body_marks(parsed.text);
    for (std::size_t i = statements.size(); i-- > 0;) {
        EXPECT_EQ(passed_over(call_and_self_walk_step(backward, statements[i])), no_call_no_self[i]) << i;
        EXPECT_EQ(passed_over(call_walk_step(backward, statements[i])), no_call[i]) << i;
    }
    // A node the parser recovered in may hold a call whose '(' it supposed.
    const Parsed broken = parse_python_text("x = 1 +\n");
    BodyMarks none = body_marks(broken.text);
    // Guards that this text really yields an error tree; otherwise the expectations below would
    // prove nothing about recovered nodes.
    ASSERT_TRUE(ts_node_has_error(broken.root()));
    EXPECT_EQ(call_walk_step(none, broken.root()), SubtreeStep::enter);
    EXPECT_EQ(call_and_self_walk_step(none, broken.root()), SubtreeStep::enter);
}

// A call holding no other call and an attribute of two plain names are
// emitted without entering them; a call around another call, a call holding
// self, and an attribute around another attribute, a comment or a line
// continuation are entered.
TEST(PythonWalks, StepsOfCallsAndAttributes) {
    struct Case {
        std::string expression;
        SubtreeStep calls;
        SubtreeStep calls_and_self;
    };
    const std::vector<Case> cases = {
        {"f(x, y)", SubtreeStep::emit_only, SubtreeStep::emit_only},
        {"a.b.c(x)", SubtreeStep::emit_only, SubtreeStep::emit_only},
        {"f(g(x))", SubtreeStep::enter, SubtreeStep::enter},
        {"f(x)(y)", SubtreeStep::enter, SubtreeStep::enter},
        {"f(self.x)", SubtreeStep::emit_only, SubtreeStep::enter},
        {"self.f(x)", SubtreeStep::emit_only, SubtreeStep::enter},
        {"self.x", SubtreeStep::pass_over, SubtreeStep::emit_only},
        {"self . x", SubtreeStep::pass_over, SubtreeStep::emit_only},
        {"self.x.y", SubtreeStep::pass_over, SubtreeStep::enter},
        {"(self  # c.d\n .x)", SubtreeStep::pass_over, SubtreeStep::enter},
        {"f'{self.x}'", SubtreeStep::pass_over, SubtreeStep::enter},
        {"'self.x(y)'", SubtreeStep::pass_over, SubtreeStep::pass_over},
    };
    for (const Case& c : cases) {
        // The "v = " prefix makes each expression the right side of an assignment, reached as
        // module, expression statement, assignment.
        const std::string source = "v = " + c.expression + "\n";
        const Parsed parsed = parse_python_text(source);
        const TSNode assignment = named_children(named_children(parsed.root()).at(0)).at(0);
        const auto right = python_field(assignment, PythonField::right);
        ASSERT_TRUE(right) << source;
        // A parenthesized right side stands for what it holds.
        const TSNode node = has_kind(*right, "parenthesized_expression") ? named_children(*right).at(0) : *right;
        // A separate marks object for each step function, so one query cannot affect the other.
        BodyMarks marks = body_marks(parsed.text);
        EXPECT_EQ(call_walk_step(marks, node), c.calls) << source;
        BodyMarks more = body_marks(parsed.text);
        EXPECT_EQ(call_and_self_walk_step(more, node), c.calls_and_self) << source;
    }
}

// The module_name field keeps the relative dot (".pkg"). A missing field gives an empty optional,
// and its text is empty.
TEST(PythonWalks, FieldsByIndex) {
    const Parsed parsed = parse_python_text("from .pkg import name as alias\nobj.attr(arg)\n");
    const SourceText source = source_text(parsed.text);
    const std::vector<TSNode> statements = named_children(parsed.root());
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(python_field_text(statements[0], PythonField::module_name, source), ".pkg");
    const TSNode call = named_children(statements[1]).at(0);
    const auto callee = python_field(call, PythonField::function);
    ASSERT_TRUE(callee);
    EXPECT_EQ(python_field_text(*callee, PythonField::object, source), "obj");
    EXPECT_EQ(python_field_text(*callee, PythonField::attribute, source), "attr");
    EXPECT_EQ(python_field_text(call, PythonField::arguments, source), "(arg)");
    // A field the node does not have.
    EXPECT_FALSE(python_field(call, PythonField::left));
    EXPECT_EQ(python_field_text(call, PythonField::superclasses, source), "");
}

// Every field of the table answers as the lookup by name does, on every node
// of a source that has each of them.
TEST(PythonWalks, FieldTableMatchesLookupByName) {
    // Pairs every PythonField with the grammar's field name that it stands for.
    const std::vector<std::pair<PythonField, std::string_view>> fields = {
        {PythonField::alias, "alias"},         {PythonField::arguments, "arguments"},
        {PythonField::attribute, "attribute"}, {PythonField::body, "body"},
        {PythonField::function, "function"},   {PythonField::left, "left"},
        {PythonField::module_name, "module_name"}, {PythonField::name, "name"},
        {PythonField::object, "object"},       {PythonField::parameters, "parameters"},
        {PythonField::return_type, "return_type"}, {PythonField::right, "right"},
        {PythonField::superclasses, "superclasses"}, {PythonField::type, "type"}};
    // The source holds every field: alias from "import ... as", module_name from "from",
    // superclasses, the annotated assignment's left, type and right, and the method's parameters
    // and return_type.
    const Parsed parsed = parse_python_text(
        "import a.b as c\nfrom d import e\nclass K(Base):\n    x: int = f(g.h)\n"
        "    def m(self, p: T) -> R:\n        self.y = q\n");
    std::size_t found = 0;
    // For each node and each field, the index lookup and the name lookup must agree on presence
    // and, when both are present, on the very node.
    walk_named_in_order(parsed.root(), [&](TSNode node) {
        for (const auto& [field, name] : fields) {
            const auto by_index = python_field(node, field);
            const auto by_name = field_node(node, name);
            EXPECT_EQ(by_index.has_value(), by_name.has_value()) << name << " of " << node_kind_text(node);
            if (by_index && by_name) {
                EXPECT_TRUE(ts_node_eq(*by_index, *by_name)) << name;
                ++found;
            }
        }
        return true;
    });
    // The count is summed over all nodes and fields, so this bound holds once at least as many
    // matches as table entries were seen.
    EXPECT_GE(found, fields.size());
}

}  // namespace
}  // namespace tarnwick
