#include "parsers/code/parse_budget.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dispatch.h"
#include "parsers/code/grammars.h"
#include "parsers/code/syntax_tree.h"
#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

// One long expression: a tree as deep as the text is long, which the runtime
// holds at a few hundred times the text's size.
std::string long_sum(std::string_view head, std::size_t terms, std::string_view tail) {
    std::string text(head);
    for (std::size_t i = 0; i < terms; ++i) text += "1+";
    text += "1";
    text.append(tail);
    return text;
}

struct HostileCase {
    const char* language;
    const char* path;
    const char* head;
    const char* tail;
};

// The grammars in which the probe's long expression ran the runtime out of
// memory.
constexpr HostileCase hostile_cases[] = {
    {"rust", "a.rs", "fn main(){let x=", ";}"},
    {"java", "A.java", "class A{int x=", ";}"},
    {"csharp", "A.cs", "class A{int x=", ";}"},
    {"php", "a.php", "<?php $x=", ";"},
    {"ruby", "a.rb", "x=", "\n"},
    {"dart", "a.dart", "var x=", ";"},
    {"solidity", "a.sol", "contract A{uint x=", ";}"},
};

TEST(ParseBudget, ScalesWithTheTextAboveTheFloor) {
    EXPECT_EQ(parse_budget_for(0), parse_budget_floor);
    EXPECT_EQ(parse_budget_for(1000), parse_budget_floor);
    EXPECT_EQ(parse_budget_for(std::size_t{100} << 20), (std::size_t{100} << 20) * parse_budget_factor);
    EXPECT_EQ(parse_budget_for(static_cast<std::size_t>(-1)), static_cast<std::size_t>(-1));
}

TEST(ParseBudget, AHostileExpressionIsCancelledAsAFileFailure) {
    // Sized so the runtime would hold about twice its budget.
    for (const HostileCase& hostile : hostile_cases) {
        const std::string text = long_sum(hostile.head, 400000, hostile.tail);
        const auto parsed = parse_source(SharedText(text), hostile.path, hostile.language, 1, "");
        ASSERT_FALSE(parsed.ok()) << hostile.language;
        EXPECT_EQ(parsed.error(), "tree-sitter parse exceeded its memory budget of " +
                                      std::to_string(parse_budget_for(text.size())) + " bytes")
            << hostile.language;
    }
}

TEST(ParseBudget, TheSameShapeWithinTheBudgetParses) {
    for (const HostileCase& hostile : hostile_cases) {
        const std::string text = long_sum(hostile.head, 2000, hostile.tail);
        EXPECT_TRUE(parse_source(SharedText(text), hostile.path, hostile.language, 1, "").ok()) << hostile.language;
    }
}

// The parse asks the build's stop check from inside, in every grammar: an
// answer of true ends it at once as a failure of its own, false lets it run
// to its end, and a stop check asked nowhere changes nothing.
int stop_questions = 0;
bool stop_now() {
    ++stop_questions;
    return true;
}
bool go_on() {
    ++stop_questions;
    return false;
}

TEST(ParseBudget, TheParseAsksTheStopCheck) {
    struct Case {
        StopCheckFn stop;
        bool parsed;
    };
    for (const Case& c : {Case{nullptr, true}, Case{go_on, true}, Case{stop_now, false}}) {
        for (const HostileCase& hostile : hostile_cases) {
            stop_questions = 0;
            const std::string text = long_sum(hostile.head, 2000, hostile.tail);
            const auto parsed = parse_source(SharedText(text), hostile.path, hostile.language, 1, "", c.stop);
            EXPECT_EQ(parsed.ok(), c.parsed) << hostile.language;
            if (!c.parsed) {
                EXPECT_EQ(parsed.error(), parse_stopped_text) << hostile.language;
                EXPECT_EQ(stop_questions, 1) << hostile.language;
            }
            if (c.stop != nullptr) { EXPECT_GE(stop_questions, 1) << hostile.language; }
        }
    }
}

TEST(ParseBudget, CountsWhatTheRuntimeHoldsAndEndsAtZero) {
    const std::string text = long_sum("fn main(){let x=", 5000, ";}");
    ParseBudget budget{.limit = parse_budget_for(text.size())};
    {
        const ActiveParseBudget active(budget);
        EXPECT_EQ(active_parse_budget(), &budget);
        auto tree = parse_syntax_tree(tree_sitter_rust(), text);
        ASSERT_TRUE(tree.ok());
        EXPECT_GT(budget.held, text.size());
    }
    EXPECT_EQ(active_parse_budget(), nullptr);
    EXPECT_EQ(budget.held, 0u);
    EXPECT_GE(budget.peak, text.size());
    EXPECT_FALSE(parse_budget_exhausted(budget));
}

TEST(ParseBudget, ALimitBelowWhatTheParseNeedsCancelsIt) {
    const std::string text = long_sum("fn main(){let x=", 50000, ";}");
    ParseBudget budget{.limit = 100000};
    const ActiveParseBudget active(budget);
    auto tree = parse_syntax_tree(tree_sitter_rust(), text);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().kind, ParseError::Kind::OverBudget);
    EXPECT_EQ(parse_error_text(tree.error()), "tree-sitter parse exceeded its memory budget of 100000 bytes");
}

TEST(ParseBudget, BudgetsNestAndRestoreTheOuterOne) {
    ParseBudget outer{.limit = parse_budget_floor};
    ParseBudget inner{.limit = parse_budget_floor};
    const ActiveParseBudget outer_active(outer);
    {
        const ActiveParseBudget inner_active(inner);
        EXPECT_EQ(active_parse_budget(), &inner);
    }
    EXPECT_EQ(active_parse_budget(), &outer);
}

// ---- Work bounds

TEST(ParseWork, TheBoundScalesWithTheTextAboveItsFloor) {
    EXPECT_EQ(parse_work_bound_for(parse_work_rule, 1000), parse_work_rule.floor);
    EXPECT_EQ(parse_work_bound_for(parse_work_rule, std::size_t{10} << 20),
              (std::uint64_t{10} << 20) * parse_work_rule.per_byte);
    EXPECT_EQ(parse_work_bound_for(parse_work_rule, static_cast<std::size_t>(-1)), unbounded_work);
}

std::string work_bound_text(std::uint64_t bound) {
    return "tree-sitter parse exceeded its work bound of " + std::to_string(bound) + " work units";
}

std::string repeated_to(std::string_view unit, std::size_t size) {
    std::string text;
    while (text.size() + unit.size() <= size) text += unit;
    return text;
}

// Units of ordinary code, and units whose repetition makes the grammar's
// lexer scan to the end of the text from each of them: an unclosed block
// comment (a line break in each for JavaScript), a raw string, and for
// Scala and Dart one line that never ends.
struct QuadraticCase {
    const char* language;
    const char* path;
    const char* quadratic_unit;
    const char* ordinary_unit;
};

constexpr QuadraticCase quadratic_cases[] = {
    {"c_cpp", "a.c", "/* socket \"fd\" ",
     "/* Reads one record. */\nstatic int read_record(struct file *f, char *out, size_t n) {\n"
     "    if (f == NULL || n == 0) return -1;\n    size_t got = fread(out, 1, n, f->handle);\n"
     "    return got == n ? 0 : -2;\n}\n"},
    {"c_cpp", "a.cpp", "/* socket \"fd\" ",
     "namespace demo {\ntemplate <typename T> struct Box { T value; T get() const { return value; } };\n"
     "// Counts the items.\nint count(const std::vector<int>& xs) { return static_cast<int>(xs.size()); }\n}\n"},
    {"typescript", "a.js", "/* socket \"fd\" \n",
     "// Loads one user.\nexport async function load(id) {\n  const res = await fetch(`/api/users/${id}`);\n"
     "  return res.ok ? res.json() : null;\n}\n"},
    {"typescript", "a.ts", "/* socket \"fd\" ",
     "/** A user. */\nexport interface User { id: number; name?: string }\n"
     "export const names = (users: User[]): string[] => users.map((u) => u.name ?? \"\");\n"},
    {"rust", "a.rs", "r#\"",
     "/// Adds two numbers.\npub fn add(a: i64, b: i64) -> i64 {\n    let s = r#\"raw\"#;\n"
     "    if s.is_empty() { return 0; }\n    a + b\n}\n"},
    {"java", "A.java", "/* socket \"fd\" ",
     "class Item { /** Its name. */ private final String name; Item(String name) { this.name = name; }\n"
     "  String name() { return name == null ? \"\" : name; } }\n"},
    {"java", "a.kt", "/* socket \"fd\" ",
     "class Item { /** Its name. */ private final String name; Item(String name) { this.name = name; }\n"
     "  String name() { return name == null ? \"\" : name; } }\n"},
    {"go", "a.go", "/* socket \"fd\" ",
     "// Sum adds the values.\nfunc Sum(xs []int) int {\n\ttotal := 0\n\tfor _, x := range xs {\n"
     "\t\ttotal += x\n\t}\n\treturn total\n}\n"},
    {"csharp", "A.cs", "/* socket \"fd\" ",
     "class Item { /// <summary>Its name.</summary>\n  public string Name { get; set; } = \"\";\n"
     "  public int Length() => Name?.Length ?? 0; }\n"},
    {"swift", "a.swift", "/* socket \"fd\" ",
     "/// A point.\nstruct Point { var x: Int; var y: Int\n  func scaled(_ k: Int) -> Point { Point(x: x * k, y: y * k) } }\n"},
    {"solidity", "a.sol", "/* socket \"fd\" ",
     "contract Token { mapping(address => uint256) balances;\n"
     "  function give(address to, uint256 n) external { balances[to] += n; } }\n"},
    {"scala", "a.scala", "a?b:",
     "object Items {\n  // Sums the values.\n  def total(xs: Seq[Int]): Int = xs.foldLeft(0)(_ + _)\n}\n"},
    {"dart", "a.dart", "1+",
     "/// A user.\nclass User { final int id; const User(this.id);\n  int next() => id + 1; }\n"},
};

// The bound lowered so that texts of 16 KiB reach it: ordinary code costs a
// few hundred units per byte, the repeated units tens of thousands.
constexpr ParseWorkRule lowered_rule{2000, 0};

TEST(ParseWork, AQuadraticFileIsCutShortBesideAnOrdinaryFileOfItsSize) {
    for (const QuadraticCase& c : quadratic_cases) {
        const std::string quadratic = repeated_to(c.quadratic_unit, 16 << 10);
        const std::string ordinary = repeated_to(c.ordinary_unit, quadratic.size());
        const auto cut = parse_source_under(lowered_rule, SharedText(quadratic), c.path, c.language, 1, "", nullptr);
        ASSERT_FALSE(cut.ok()) << c.path;
        EXPECT_EQ(cut.error(), work_bound_text(quadratic.size() * lowered_rule.per_byte)) << c.path;
        const auto parsed = parse_source_under(lowered_rule, SharedText(ordinary), c.path, c.language, 1, "", nullptr);
        ASSERT_TRUE(parsed.ok()) << c.path << ": " << parsed.error();
        EXPECT_GT(parsed->nodes.size(), 1u) << c.path;
    }
}

TEST(ParseWork, TheShippedBoundLetsAQuadraticFileThatEndsSoonParse) {
    // 24 KB of unclosed C block comments, read 800 times over: a fifth of a
    // second, within the floor (each byte the lexer reads counts eight units).
    const std::string quadratic = repeated_to(quadratic_cases[0].quadratic_unit, 24000);
    EXPECT_TRUE(parse_source(SharedText(quadratic), "a.c", "c_cpp", 1, "").ok());
}

TEST(ParseWork, TheParsersStepsAreCountedToo) {
    // Ordinary code, read once: its count is nearly all the parser's steps.
    const std::string ordinary = repeated_to(quadratic_cases[0].ordinary_unit, 16 << 10);
    const ParseWorkRule little_work{0, 1000000};
    const auto cut = parse_source_under(little_work, SharedText(ordinary), "a.c", "c_cpp", 1, "", nullptr);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), work_bound_text(1000000));
    EXPECT_TRUE(parse_source(SharedText(ordinary), "a.c", "c_cpp", 1, "").ok());
}

// Files people write whose parse an unbounded runtime ends well within two
// seconds, though their lexer reads them hundreds of times over (a long
// comment block in indented Python, which that grammar's scanner reads again
// from every line; long one-line Scala lists, cons lists and call chains),
// each beside a file of about its size whose parse does far more than its
// text's share of work in steps that hide behind one action of the parser:
// comparing two readings node by node, reductions over a stack of merged
// paths, summaries of the stack during error recovery, merges of stack
// versions, parse-table lookups for every token. The first ones parse under
// the shipped bound (a bound on bytes read alone dropped the Python, Scala
// and C ones); the others are cut short under a bound lowered to a fixed
// 400,000,000 units (about 0.4 s; the first ones stay below it too), where
// the shipped bound lets them run for up to 3 seconds.
std::string python_method_with_comment_block(std::size_t lines) {
    std::string text = "class A:\n    def f(self):\n";
    for (std::size_t i = 0; i < lines; ++i) text += "        # " + std::string(60, 'c') + "\n";
    return text + "        return 1\n\n    def g(self):\n        return 2\n";
}

std::string scala_object_with(std::string_view head, std::string_view unit, std::size_t count, std::string_view tail) {
    std::string text = "object A {\n  val x = ";
    text.append(head);
    for (std::size_t i = 0; i < count; ++i) text.append(unit);
    text.append(tail);
    return text + "\n}\n";
}

struct ShapeFile {
    const char* language;
    const char* path;
    std::string text;
};

struct WorkShapeCase {
    ShapeFile plausible;
    ShapeFile hostile;
};

std::vector<WorkShapeCase> work_shape_cases() {
    return {
        {{"python", "a.py", python_method_with_comment_block(1035)},
         {"terraform", "a.tf", repeated_to("\"\n", 64 << 10)}},
        {{"scala", "a.scala", scala_object_with("Seq(1", ", 1", 3999, ")")},
         {"dart", "a.dart", repeated_to("\"$;\n", 12 << 10)}},
        {{"scala", "a.scala", scala_object_with("", "1 :: ", 2000, "Nil")},
         {"csharp", "A.cs", repeated_to("a is b<", 12 << 10)}},
        {{"scala", "a.scala", scala_object_with("y", ".map(f)", 2000, "")},
         {"dart", "a.dart", "void f() { " + repeated_to("a<", 12 << 10)}},
        {{"c_cpp", "a.c", repeated_to("/* socket \"fd\" ", 32 << 10)},
         {"csharp", "A.cs", "class A { string s = " + repeated_to("\"\" ", 64 << 10)}},
        {{"rust", "a.rs", repeated_to(quadratic_cases[4].ordinary_unit, 64 << 10)},
         {"rust", "a.rs", repeated_to("b\"x\" ", 64 << 10)}},
        {{"swift", "a.swift", repeated_to(quadratic_cases[9].ordinary_unit, 3 << 10)},
         {"swift", "a.swift", repeated_to("/* ", 3 << 10)}},
    };
}

TEST(ParseWork, PlausibleFilesParseAndHostileOnesOfTheirSizeAreCutShort) {
    constexpr ParseWorkRule fixed_bound{0, 400'000'000};
    for (const WorkShapeCase& c : work_shape_cases()) {
        const ShapeFile& plausible = c.plausible;
        const auto parsed = parse_source(SharedText(plausible.text), plausible.path, plausible.language, 1, "");
        EXPECT_TRUE(parsed.ok()) << plausible.path << " " << plausible.text.size() << ": " << parsed.error();
        const ShapeFile& hostile = c.hostile;
        const auto cut = parse_source_under(fixed_bound, SharedText(hostile.text), hostile.path, hostile.language, 1,
                                            "", nullptr);
        ASSERT_FALSE(cut.ok()) << hostile.path << " " << hostile.text.size();
        EXPECT_EQ(cut.error(), work_bound_text(fixed_bound.floor)) << hostile.path << " " << hostile.text.size();
    }
}

TEST(ParseWork, ThePythonMethodsAroundALongCommentBlockAreKept) {
    const auto parsed = parse_source(SharedText(python_method_with_comment_block(1035)), "a.py", "python", 1, "");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parse_test::nodes_of(*parsed),
              (std::vector<std::string>{"MODULE a", "CLASS a::A", "METHOD a::A::f", "METHOD a::A::g"}));
}

// Units that reach every level of the parse stack along more than one path:
// each `<` opens a type argument list and is a comparison too. One pop
// through such a stack followed a path per level and copied each whole, in
// one step of the runtime that no progress check saw: at 8 KB the runtime
// held 65 MB (C# `a<b>.c<`) to 540 MB (C++ `a&&b<`) at once. The runtime is
// patched (deps.lock) to follow at most 64 paths and to copy the stack
// about once; these now take a few MB, as the ordinary code beside them
// takes less than one.
struct AmbiguousCase {
    const char* grammar;
    const char* ambiguous_unit;
    const char* ordinary_unit;
};

constexpr AmbiguousCase ambiguous_cases[] = {
    {"java", "a<",
     "class Item { /** Its name. */ private final String name; Item(String name) { this.name = name; }\n"
     "  List<String> names(Map<String, List<String>> m) { return m.get(name); } }\n"},
    {"c_sharp", "a<",
     "class Item { /// <summary>Its name.</summary>\n  public string Name { get; set; } = \"\";\n"
     "  public List<int> Sizes(Dictionary<string, List<int>> m) => m[Name]; }\n"},
    {"c_sharp", "a<b>.c<",
     "class Item { public static Task<List<T>> All<T>(IEnumerable<T> xs) where T : class =>\n"
     "  Task.FromResult(xs.ToList()); }\n"},
    {"cpp", "a&&b<",
     "namespace demo {\ntemplate <typename T> struct Box { T value; T get() const { return value; } };\n"
     "bool small(int a, int b) { return a && b < 10; }\n}\n"},
    {"typescript", "a<b,",
     "export const pick = <T, K extends keyof T>(o: T, k: K): T[K] => o[k];\n"
     "export function less(a: number, b: number): boolean { return a < b; }\n"},
};

TEST(ParseBudget, AnAmbiguousStackStaysWithinABudgetAnOrdinaryFileOfItsSizeNeeds) {
    constexpr std::size_t lowered_limit = std::size_t{32} << 20;
    for (const AmbiguousCase& c : ambiguous_cases) {
        for (const char* unit : {c.ambiguous_unit, c.ordinary_unit}) {
            const std::string text = repeated_to(unit, 8 << 10);
            ParseBudget budget{.limit = lowered_limit};
            const ActiveParseBudget active(budget);
            const auto tree = parse_syntax_tree(grammar_for(c.grammar), text);
            EXPECT_TRUE(tree.ok()) << c.grammar << " " << unit;
            EXPECT_LT(budget.peak, lowered_limit) << c.grammar << " " << unit;
        }
    }
}

// Choosing between two readings of the same text compares their trees node
// by node. A C# file of repeated `a is b<` compares trees as large as the
// text read so far at every reduction (16 KB: 3 s; 32 KB: 28 s) while the
// parser makes a few actions per byte. The patched runtime counts each node
// pair compared, so the work bound ends such a parse; ordinary code
// compares next to nothing.
TEST(ParseWork, ComparingReadingsNodeByNodeCountsTowardTheBound) {
    const std::string ordinary = repeated_to(ambiguous_cases[1].ordinary_unit, 4 << 10);
    EXPECT_TRUE(parse_source_under(lowered_rule, SharedText(ordinary), "A.cs", "csharp", 1, "", nullptr).ok());
    for (const char* unit : {"a is b<", "x is a<"}) {
        const std::string compared = repeated_to(unit, 4 << 10);
        const auto cut = parse_source_under(lowered_rule, SharedText(compared), "A.cs", "csharp", 1, "", nullptr);
        ASSERT_FALSE(cut.ok()) << unit;
        EXPECT_EQ(cut.error(), work_bound_text(compared.size() * lowered_rule.per_byte)) << unit;
    }
}

// The same file gives the same count in every run, whatever else was parsed
// before it.
TEST(ParseWork, TheCountIsTheSameInEveryParseOfAText) {
    const std::string text = repeated_to(quadratic_cases[4].ordinary_unit, 8000) + repeated_to("r#\"", 2000);
    auto counted = [&] {
        ParseBudget budget{.limit = parse_budget_for(text.size())};
        const ActiveParseBudget active(budget);
        (void)parse_syntax_tree(tree_sitter_rust(), text);
        return std::pair{budget.bytes_read, budget.work};
    };
    const auto first = counted();
    EXPECT_GT(first.first, 10 * text.size());
    EXPECT_GT(first.second, 0u);
    (void)parse_source(SharedText(long_sum("fn main(){let x=", 3000, ";}")), "b.rs", "rust", 1, "");
    EXPECT_EQ(counted(), first);
}

// ---- Deep stacks

// Runs `body` on a thread of its own with a stack of `stack_bytes`, as a
// build's worker thread with a small stack would.
void run_on_stack_of(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    const auto run = [](void* payload) -> void* {
        (*static_cast<const std::function<void()>*>(payload))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Deep unclosed brackets: the parse stack grows a level per bracket, and in
// some grammars every level also links to a second, merged path. The runtime
// released such a stack by recursing once per merged link, so the end of the
// parse (or the deletion of a parser the budget cancelled) ran past the
// thread's stack: 20 KB of Go `[{`, of Java `{(`, of C, Java or Rust `(;`
// and a line break, ended the process on a thread of 128 KiB (1 MB on one of
// 8 MiB). The runtime is patched (deps.lock) to release the stack without
// recursion; a deep file in every grammar now parses or fails alone there.
struct DeepCase {
    const char* language;
    const char* path;
    const char* head;
    const char* unit;
};

constexpr DeepCase deep_cases[] = {
    {"go", "a.go", "", "[{"},
    {"java", "A.java", "", "{("},
    {"java", "A.java", "", "(;\n"},
    {"c_cpp", "a.c", "", "(;\n"},
    {"rust", "a.rs", "", "(;\n"},
    {"c_cpp", "a.cpp", "", "{("},
    {"python", "a.py", "", "[{"},
    {"typescript", "a.ts", "", "[{"},
    {"typescript", "a.tsx", "", "[{"},
    {"js", "a.js", "", "[{"},
    {"csharp", "A.cs", "", "{("},
    {"ruby", "a.rb", "", "[{"},
    {"php", "a.php", "<?php ", "["},
    {"swift", "a.swift", "", "{("},
    {"scala", "a.scala", "", "{("},
    {"clojure", "a.clj", "", "[{"},
    {"dart", "a.dart", "", "{("},
    {"elixir", "a.ex", "", "{("},
    {"solidity", "a.sol", "", "[{"},
    {"terraform", "a.tf", "", "[{"},
};

TEST(DeepStack, EveryGrammarsDeepBracketsEndAloneOnASmallStack) {
    for (const DeepCase& c : deep_cases) {
        const std::string text = c.head + repeated_to(c.unit, 32 << 10);
        std::string outcome = "not run";
        run_on_stack_of(std::size_t{128} << 10, [&] {
            const auto parsed = parse_source(SharedText(text), c.path, c.language, 1, "");
            outcome = parsed.ok() ? "parsed" : parsed.error();
        });
        EXPECT_TRUE(outcome == "parsed" || outcome.starts_with("tree-sitter parse exceeded its"))
            << c.path << " " << c.unit << ": " << outcome;
    }
}

// Parses `text` under a budget of its own with the active parser set, as
// parse_source does for each file of a build: the tree's S-expression (empty
// on failure) and the budget as it ended.
struct KeptParse {
    std::string tree;
    ParseBudget budget;
};

KeptParse parse_with_set(ParserSet& set, const TSLanguage* language, const std::string& text, std::size_t limit) {
    KeptParse out{{}, ParseBudget{.limit = limit}};
    {
        const ActiveParseBudget active(out.budget);
        auto tree = parse_syntax_tree(language, text);
        if (tree.ok()) out.tree = parse_test::tree_shape(ts_tree_root_node(tree->get()));
    }
    settle_parser_set(set);
    return out;
}

std::string own_parser_shape(const TSLanguage* language, const std::string& text) {
    auto tree = parse_syntax_tree(language, text);
    return tree.ok() ? parse_test::tree_shape(ts_tree_root_node(tree->get())) : std::string();
}

TEST(KeptParsers, AFilesParsesShareOneParserPerGrammarAndGiveTheTreesAFreshParserGives) {
    const std::string texts[] = {"fn a() { let x = 1; }", "fn b( {", "struct S { a: u8 }", ""};
    ParserSet set;
    const ActiveParserSet active(set);
    for (const std::string& text : texts) {
        const KeptParse kept = parse_with_set(set, tree_sitter_rust(), text, parse_budget_floor);
        EXPECT_EQ(kept.tree, own_parser_shape(tree_sitter_rust(), text)) << text;
    }
    ParseBudget budget{.limit = parse_budget_floor};
    {
        const ActiveParseBudget file(budget);
        for (const std::string& text : texts) {
            auto tree = parse_syntax_tree(tree_sitter_rust(), text);
            ASSERT_TRUE(tree.ok());
            EXPECT_EQ(parse_test::tree_shape(ts_tree_root_node(tree->get())), own_parser_shape(tree_sitter_rust(), text)) << text;
        }
        ASSERT_TRUE(parse_syntax_tree(tree_sitter_go(), "package p\n").ok());
        ASSERT_EQ(set.parsers.size(), 2u);
        EXPECT_EQ(set.parsers[0].language, tree_sitter_rust());
        EXPECT_EQ(set.parsers[1].language, tree_sitter_go());
    }
    settle_parser_set(set);
    // The parsers went with the file: the next file starts with new ones.
    EXPECT_TRUE(set.parsers.empty());
    EXPECT_EQ(parse_with_set(set, tree_sitter_go(), "package q\n", parse_budget_floor).tree,
              own_parser_shape(tree_sitter_go(), "package q\n"));
}

TEST(KeptParsers, NothingIsHeldOnceAFileEnds) {
    ParserSet set;
    const ActiveParserSet active(set);
    const std::string deep = long_sum("fn main(){let x=", 5000, ";}");
    const KeptParse first = parse_with_set(set, tree_sitter_rust(), deep, parse_budget_for(deep.size()));
    EXPECT_GT(first.budget.peak, deep.size());
    EXPECT_EQ(first.budget.held, 0u);
    EXPECT_TRUE(set.parsers.empty());
    const KeptParse second = parse_with_set(set, tree_sitter_rust(), "fn f() {}", parse_budget_floor);
    EXPECT_LT(second.budget.peak, first.budget.peak);
    EXPECT_TRUE(set.parsers.empty());
}

TEST(KeptParsers, AParserWhoseParseRanOutIsDroppedAndTheNextParseStartsAfresh) {
    ParserSet set;
    const ActiveParserSet active(set);
    const std::string deep = long_sum("fn main(){let x=", 50000, ";}");
    const KeptParse cancelled = parse_with_set(set, tree_sitter_rust(), deep, 100000);
    EXPECT_TRUE(cancelled.tree.empty());
    EXPECT_TRUE(parse_budget_exhausted(cancelled.budget));
    EXPECT_TRUE(set.parsers.empty());
    // Not the rest of the cancelled text: a parse of this one alone.
    const std::string text = "fn g() {}";
    EXPECT_EQ(parse_with_set(set, tree_sitter_rust(), text, parse_budget_floor).tree,
              own_parser_shape(tree_sitter_rust(), text));
}

// ---- Counting alike in every process and build

// Has the system's heap serve and take back blocks of many sizes, so that it
// serves the next parse's large blocks otherwise than before: a block this
// large is mapped apart at first, and giving one back raises the size up to
// which the heap serves blocks from its own pages, with other slack.
void stir_the_heap() {
    std::vector<void*> blocks;
    for (std::size_t size = std::size_t{64} << 10; size <= std::size_t{16} << 20; size *= 2) {
        auto* block = static_cast<volatile char*>(std::malloc(size));
        block[0] = 1;
        blocks.push_back(const_cast<char*>(block));
    }
    for (void* block : blocks) std::free(block);
}

// What a parse of `text` counts at its peak, under no limit.
std::size_t unlimited_peak(const TSLanguage* language, const std::string& text) {
    ParseBudget budget{.limit = static_cast<std::size_t>(-1)};
    const ActiveParseBudget active(budget);
    (void)parse_syntax_tree(language, text);
    return budget.peak;
}

bool parses_under(const TSLanguage* language, const std::string& text, std::size_t limit) {
    ParseBudget budget{.limit = limit};
    const ActiveParseBudget active(budget);
    return parse_syntax_tree(language, text).ok();
}

// A budget counts what the runtime asks for, not what the system hands back,
// so a file exactly at its budget parses and one byte less refuses it, each
// time, whatever the heap served before: with a parser of its own, with the
// parser a build keeps, and under a budget nested in another.
TEST(ParseBudget, AFileAtItsBudgetPassesOrFailsAlikeWhateverTheHeapDidBefore) {
    // A deep nesting: the runtime's largest blocks are many times the text.
    const std::string text = "int a = " + std::string(20000, '(');
    const std::size_t peak = unlimited_peak(tree_sitter_c(), text);
    ASSERT_GT(peak, std::size_t{1} << 20);
    struct Row {
        std::size_t limit;
        bool parses;
    };
    for (const Row row : {Row{peak, true}, Row{peak - 1, false}}) {
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(parses_under(tree_sitter_c(), text, row.limit), row.parses) << row.limit << " " << round;
            {
                ParserSet set;
                const ActiveParserSet active(set);
                EXPECT_EQ(parse_with_set(set, tree_sitter_c(), text, row.limit).tree.empty(), !row.parses)
                    << row.limit << " " << round;
            }
            ParseBudget outer{.limit = static_cast<std::size_t>(-1)};
            {
                const ActiveParseBudget outer_active(outer);
                (void)parse_syntax_tree(tree_sitter_c(), "int b;");
                EXPECT_EQ(parses_under(tree_sitter_c(), text, row.limit), row.parses) << row.limit << " " << round;
            }
            stir_the_heap();
        }
    }
}

TEST(KeptParsers, WithoutABudgetTheSetIsNotUsed) {
    ParserSet set;
    const ActiveParserSet active(set);
    EXPECT_EQ(active_parser_set(), &set);
    EXPECT_FALSE(own_parser_shape(tree_sitter_rust(), "fn f() {}").empty());
    EXPECT_TRUE(set.parsers.empty());
}

// A module of `statements` lines: its root holds more children than the
// arena's largest block, so the runtime's array of them grows past it.
std::string long_module(std::size_t statements) {
    std::string text;
    for (std::size_t i = 0; i < statements; ++i) text += "x" + std::to_string(i) + " = f(" + std::to_string(i) + ")\n";
    return text;
}

TEST(ParseArena, FilesOneAfterAnotherGiveTheTreesOfTheSystemsMemory) {
    // Each file reuses the blocks the one before gave back, large ones included.
    const std::string texts[] = {long_module(6000), "def f(:\n  pass\n", long_module(300), "class A:\n  x = 1\n"};
    const std::string expected[] = {own_parser_shape(tree_sitter_python(), texts[0]),
                                    own_parser_shape(tree_sitter_python(), texts[1]),
                                    own_parser_shape(tree_sitter_python(), texts[2]),
                                    own_parser_shape(tree_sitter_python(), texts[3])};
    ParserSet set;
    const ActiveParserSet active(set);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            const KeptParse kept = parse_with_set(set, tree_sitter_python(), texts[i], parse_budget_for(texts[i].size()));
            EXPECT_EQ(kept.tree, expected[i]) << i;
            EXPECT_EQ(kept.budget.held, 0u);
        }
    }
}

TEST(ParseArena, AnInnerBudgetLeavesTheOuterFilesTreesInPlace) {
    const std::string outer_text = "fn a() { let x = 1; }";
    const std::string inner_text = "package p\nfunc f() {}\n";
    ParseBudget outer{.limit = parse_budget_floor};
    ParseBudget inner{.limit = parse_budget_floor};
    std::uint64_t generation = 0;
    {
        const ActiveParseBudget outer_active(outer);
        generation = parse_arena_generation();
        auto outer_tree = parse_syntax_tree(tree_sitter_rust(), outer_text);
        ASSERT_TRUE(outer_tree.ok());
        EXPECT_TRUE(parse_arena_holds(outer_tree->get()));
        {
            const ActiveParseBudget inner_active(inner);
            auto inner_tree = parse_syntax_tree(tree_sitter_go(), inner_text);
            ASSERT_TRUE(inner_tree.ok());
            EXPECT_EQ(parse_test::tree_shape(ts_tree_root_node(inner_tree->get())), own_parser_shape(tree_sitter_go(), inner_text));
        }
        EXPECT_EQ(parse_arena_generation(), generation);
        auto again = parse_syntax_tree(tree_sitter_go(), inner_text);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(parse_test::tree_shape(ts_tree_root_node(outer_tree->get())), own_parser_shape(tree_sitter_rust(), outer_text));
    }
    EXPECT_EQ(parse_arena_generation(), 0u);
    EXPECT_EQ(outer.held, 0u);
    const ActiveParseBudget next(outer);
    EXPECT_NE(parse_arena_generation(), generation);
}

}  // namespace
}  // namespace tarnwick
