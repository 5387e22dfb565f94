/*
 * Checks the grammar registry. Each linked grammar must parse a small valid file to its expected
 * root node kind with no error nodes. A deliberately broken Python file must show error nodes,
 * which keeps that first check meaningful. Names must map one-to-one to registry entries, and
 * unknown names must give null. The snippet table must hold one entry per linked grammar, and the
 * first test checks this by count.
 */
#include "parsers/code/grammars.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace tarnwick {
namespace {

// The grammar name passed to grammar_for, the node type the root must have, and a file that should
// parse with no errors.
struct Snippet {
    std::string_view grammar;
    std::string_view root_kind;
    std::string_view source;
};

// One small, valid file per grammar; the root kind shows the right grammar
// sits behind each name.
constexpr Snippet snippets[] = {
    {"python", "module", "def f(x):\n    return x + 1\n"},
    {"typescript", "program", "export function f(x: number): number { return x + 1; }\n"},
    {"tsx", "program", "export const A = (p: { x: number }) => <div id=\"a\">{p.x + 1}</div>;\n"},
    {"go", "source_file", "package main\n\nfunc f(x int) int { return x + 1 }\n"},
    {"java", "program", "class A { int f(int x) { return x + 1; } }\n"},
    {"c_sharp", "compilation_unit", "class A { int F(int x) { return x + 1; } }\n"},
    {"php", "program", "<?php\nfunction f($x) { return $x + 1; }\n"},
    {"ruby", "program", "def f(x)\n  x + 1\nend\n"},
    {"rust", "source_file", "fn f(x: i32) -> i32 { x + 1 }\n"},
    {"swift", "source_file", "func f(x: Int) -> Int { return x + 1 }\n"},
    {"hcl", "config_file", "resource \"aws_s3_bucket\" \"b\" {\n  bucket = \"x\"\n}\n"},
    {"solidity", "source_file",
     "pragma solidity ^0.8.0;\ncontract A { function f(uint x) public pure returns (uint) { return x + 1; } }\n"},
    {"elixir", "source", "defmodule A do\n  def f(x), do: x + 1\nend\n"},
    {"dart", "program", "class A {\n  int f(int x) { return x + 1; }\n}\n"},
    {"clojure", "source", "(ns a.core)\n(defn f [x] (+ x 1))\n"},
    {"scala", "compilation_unit", "object A {\n  def f(x: Int): Int = x + 1\n}\n"},
    {"c", "translation_unit", "int f(int x) { return x + 1; }\n"},
    {"cpp", "translation_unit", "class A { public: int f(int x) { return x + 1; } };\n"},
};

TEST(Grammars, EveryGrammarParsesItsLanguageWithoutErrors) {
    // A grammar linked without a snippet shows up here as a count mismatch. A snippet naming a
    // grammar that is not linked fails the null check below instead.
    ASSERT_EQ(linked_grammars().size(), std::size(snippets));
    for (const Snippet& snippet : snippets) {
        SCOPED_TRACE(std::string(snippet.grammar));
        const TSLanguage* language = grammar_for(snippet.grammar);
        ASSERT_NE(language, nullptr);
        // The abi version must lie between 13 and 15, the range this test accepts for a linked
        // grammar.
        const std::uint32_t abi = ts_language_abi_version(language);
        EXPECT_GE(abi, 13u);
        EXPECT_LE(abi, 15u);

        TSParser* parser = ts_parser_new();
        ASSERT_TRUE(ts_parser_set_language(parser, language));
        TSTree* tree = ts_parser_parse_string(parser, nullptr, snippet.source.data(),
                                              static_cast<std::uint32_t>(snippet.source.size()));
        ASSERT_NE(tree, nullptr);
        const TSNode root = ts_tree_root_node(tree);
        // ts_node_has_error on the root is true if any node in the tree is an error or missing
        // node, so this covers the whole snippet.
        EXPECT_FALSE(ts_node_has_error(root));
        EXPECT_EQ(std::string_view(ts_node_type(root)), snippet.root_kind);
        // At least one named child rules out a root of the right type with nothing parsed inside
        // it.
        EXPECT_GT(ts_node_named_child_count(root), 0u);
        ts_tree_delete(tree);
        ts_parser_delete(parser);
    }
}

TEST(Grammars, BrokenSourceYieldsErrorNodes) {
    // Guards the check above: a parse that went wrong must be visible.
    TSParser* parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, grammar_for("python")));
    // The parameter list opens with a colon, which no Python rule accepts here, so the parser can
    // only recover by adding error or missing nodes.
    const std::string_view source = "def f(:\n";
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<std::uint32_t>(source.size()));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(tree)));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

TEST(Grammars, NamesAreUniqueAndUnknownNamesHaveNoGrammar) {
    std::set<std::string_view> names;
    for (const GrammarEntry& grammar : linked_grammars()) {
        // insert returns false as its second value on a repeat, so a duplicate name fails and is
        // named in the message. The lookup by name must also give back this same entry pointer.
        EXPECT_TRUE(names.insert(grammar.name).second) << grammar.name;
        EXPECT_EQ(grammar_for(grammar.name), grammar.entry());
    }
    // Cases: the empty string, a name differing only in case, a name that begins with a real one
    // ("clojure"), and languages that are not linked. Lookup must match whole names exactly.
    for (std::string_view unknown : {"", "jsx", "Python", "clojure_orchard", "kotlin"})
        EXPECT_EQ(grammar_for(unknown), nullptr) << unknown;
}

}  // namespace
}  // namespace tarnwick
