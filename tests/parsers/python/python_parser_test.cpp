/*
 * Exercises the Python parser at file level: the MODULE node with its CODE, POSITION and DOC
 * cells, docstrings and quote stripping, upper-case module constants as STATE_VAR nodes,
 * ImportStmt records, and what survives blocks, invalid UTF-8, syntax errors and deep nesting. The
 * last test drives tree-sitter directly to check that python_node_cells agrees with the shared
 * build_node_cells on one class node.
 */
#include "parsers/code/python/python_parser.h"

#include <gtest/gtest.h>

#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "python_test_support.h"

namespace tarnwick::python_test {
namespace {

TEST(PythonModule, EmptyFileIsOneModuleNodeWithEmptyCode) {
    const FileParse parse = python_test::parse("");
    ASSERT_EQ(parse.nodes.size(), 1u);
    const Node& module = parse.nodes[0];
    EXPECT_EQ(module.id, id_of(node_kind::MODULE, "main"));
    EXPECT_EQ(module.cells, (std::vector<Cell>{
        text_cell(cell_type::CODE, ""),
        json_cell(cell_type::POSITION, R"({"file":"main.py","start_line":0,"end_line":0})")}));
    EXPECT_TRUE(parse.edges.empty());
    EXPECT_TRUE(parse.imports.empty());
    EXPECT_TRUE(parse.calls.empty());
    EXPECT_TRUE(parse.unresolved.empty());
    // With a one-part module path, the name is the whole path.
    EXPECT_EQ(parse.nav.names.at(module.id), "main");
}

TEST(PythonModule, ShortNameIsTheLastPathPart) {
    const FileParse parse = python_test::parse("x = 1\n", "pkg::sub::views");
    const NodeId id = id_of(node_kind::MODULE, "pkg::sub::views");
    EXPECT_EQ(parse.nodes[0].id, id);
    // The short name is the part after the last ::, while the qualified name keeps the whole path.
    EXPECT_EQ(parse.nav.names.at(id), "views");
    EXPECT_EQ(parse.nav.qnames.at(id), "pkg::sub::views");
}

TEST(PythonModule, Docstrings) {
    struct Case {
        std::string source;
        std::optional<std::string> doc;
    };
    // The docstring must be the first statement and a lone string: prefixes are dropped, an empty
    // literal gives an empty doc rather than none, and the content keeps its line breaks, spaces
    // and escapes as written.
    const std::vector<Case> cases = {
        {"\"\"\"Doc.\"\"\"\nx = 1\n", "Doc."},
        {"# header\n\"\"\"Doc.\"\"\"\n", std::nullopt},  // a leading comment hides it
        {"r\"\"\"x\"\"\"\n", "x"},
        {"b'y'\n", "y"},
        {"\"\"\"\"\"\"\n", ""},
        {"'''  two\n  lines \\n '''\n", "  two\n  lines \\n "},  // kept as written
        {"x = 'not a docstring'\n", std::nullopt},
        {"f(1)\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const FileParse parse = python_test::parse(c.source);
        EXPECT_EQ(cell_text(parse.nodes[0], cell_type::DOC), c.doc) << c.source;
    }
}

TEST(PythonModule, DefinitionDocstringsComeFromTheBody) {
    // For a definition the docstring is the first statement of its body; f's comment does not hide
    // it, and g's string after another statement is no docstring.
    const FileParse parse = python_test::parse(
        "class A:\n    'Class doc.'\n    def m(self):\n        \"\"\"Method doc.\"\"\"\n\n"
        "def f():\n    # the grammar hangs this comment on the def, not the body\n    'Function doc.'\n"
        "def g():\n    x = 1\n    'late string'\n");
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::CLASS, "main::A"), cell_type::DOC), "Class doc.");
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::METHOD, "main::A::m"), cell_type::DOC), "Method doc.");
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::FUNCTION, "main::f"), cell_type::DOC), "Function doc.");
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::FUNCTION, "main::g"), cell_type::DOC), std::nullopt);
}

TEST(PythonModule, StripStringQuotes) {
    // String prefix letters and a matching pair of single or triple quotes come off; mismatched
    // quotes, a lone quote and text without quotes come back unchanged, and u alone gives empty
    // text.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"'a'", "a"}, {"\"a\"", "a"}, {"\"\"\"a\"\"\"", "a"}, {"'''a'''", "a"}, {"rb'a'", "a"},
        {"F\"a\"", "a"}, {"''", ""}, {"\"\"\"\"\"\"", ""}, {"'a\"", "'a\""}, {"x", "x"}, {"'", "'"},
        {"u", ""},
    };
    for (const auto& [literal, content] : cases) EXPECT_EQ(strip_python_string_quotes(literal), content) << literal;
}

TEST(PythonModule, ModuleConstants) {
    struct Case {
        std::string source;
        Strings constants;
    };
    // A constant is a top-level assignment with a value to a name of upper-case letters, digits
    // and underscores, such as X1 or API_V2; mixed case, _ and __all__ are not, nor are
    // annotations without a value, tuple targets or assignments in a block or function, and a
    // chained assignment names only its first target.
    const std::vector<Case> cases = {
        {"MAX = 1\n", {"main::MAX"}},
        {"Max = 1\n", {}},
        {"MAX: int\n", {}},
        {"MAX: int = 3\n", {"main::MAX"}},
        {"if x:\n    MAX = 1\n", {}},
        {"A = B = 1\n", {"main::A"}},
        {"X, Y = 1, 2\n", {}},
        {"MAX_SIZE = 1\nX1 = 2\nAPI_V2 = 3\nApi_KEY = 4\n_ = 5\n__all__ = []\n",
         {"main::MAX_SIZE", "main::X1", "main::API_V2"}},
        {"def f():\n    MAX = 1\n", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = python_test::parse(c.source);
        EXPECT_EQ(qnames_of_kind(parse, node_kind::STATE_VAR), c.constants) << c.source;
    }
}

TEST(PythonModule, ConstantNodeCarriesTheStatementAndIsDefinedByTheModule) {
    const FileParse parse = python_test::parse("\nLIMIT = 10  # max\n");
    const Node* node = find_node(parse, node_kind::STATE_VAR, "main::LIMIT");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->confidence, Confidence::Strong);
    EXPECT_EQ(node->cells, (std::vector<Cell>{
        text_cell(cell_type::CODE, "LIMIT = 10"),
        json_cell(cell_type::POSITION, R"({"file":"main.py","start_line":1,"end_line":1})")}));
    EXPECT_EQ(parse.nav.names.at(node->id), "LIMIT");
    // The module is both the navigation parent and the DEFINES source of the constant.
    EXPECT_EQ(parse.nav.parents.at(node->id), id_of(node_kind::MODULE, "main"));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES), Strings{"main -> main::LIMIT"});
}

std::vector<ImportStmt> imports_of(std::string_view source) { return python_test::parse(source).imports; }

// Expected imports all come from module main, and the alias stays empty unless given.
ImportStmt module_import(std::string path, std::optional<std::string> alias = std::nullopt) {
    return ImportStmt{"main", ModuleImport{std::move(path), std::move(alias)}};
}

// level counts the leading dots of a relative import, so from ..pkg.sub gives 2 and from . gives 1
// with an empty module.
ImportStmt symbol_import(std::string module, std::string name, std::optional<std::string> alias, std::uint32_t level) {
    return ImportStmt{"main", SymbolImport{std::move(module), std::move(name), std::move(alias), level}};
}

TEST(PythonImports, ImportForms) {
    struct Case {
        std::string source;
        std::vector<ImportStmt> imports;
    };
    // Each name of one statement is its own ImportStmt; star imports and __future__ imports are
    // dropped, and only top-level statements count, so imports in a function or a try block make
    // none.
    const std::vector<Case> cases = {
        {"import os.path as p, sys\n", {module_import("os.path", "p"), module_import("sys")}},
        {"from ..pkg.sub import a as b, c\n",
         {symbol_import("pkg.sub", "a", "b", 2), symbol_import("pkg.sub", "c", std::nullopt, 2)}},
        {"from . import x\n", {symbol_import("", "x", std::nullopt, 1)}},
        {"from a.b import (c,\n    d as e,)\n",
         {symbol_import("a.b", "c", std::nullopt, 0), symbol_import("a.b", "d", "e", 0)}},
        {"from m import *\n", {}},
        {"from __future__ import annotations\n", {}},
        {"def f():\n    import os\n", {}},
        {"try:\n    import json\nexcept ImportError:\n    pass\n", {}},
        // The module name is skipped once, so importing the same name works.
        {"from a import a\n", {symbol_import("a", "a", std::nullopt, 0)}},
    };
    for (const Case& c : cases) EXPECT_EQ(imports_of(c.source), c.imports) << c.source;
}

TEST(PythonModule, DefinitionsInsideBlocksAreNotExtracted) {
    const FileParse parse = python_test::parse(
        "if DEBUG:\n    def f():\n        pass\ntry:\n    class A:\n        pass\nexcept E:\n    pass\n");
    // Only the module node is made: definitions under if and try are skipped.
    EXPECT_EQ(parse.nodes.size(), 1u);
}

TEST(PythonModule, InvalidUtf8MakesTheTextEmptyButKeepsTheRest) {
    // The invalid byte empties the CODE texts that contain it, the module's and f's, while f is
    // still extracted and MAX's statement after it keeps its text.
    const FileParse parse = python_test::parse("def f():\n    return '\xff'\n\nMAX = 1\n");
    EXPECT_EQ(cell_text(parse.nodes[0], cell_type::CODE), "");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION), Strings{"main::f"});
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::FUNCTION, "main::f"), cell_type::CODE), "");
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::STATE_VAR, "main::MAX"), cell_type::CODE), "MAX = 1");
}

TEST(PythonModule, SyntaxErrorsStillYieldWhatParses) {
    const FileParse parse = python_test::parse("def ok():\n    pass\n\ndef broken(:\n\nclass C:\n    pass\n");
    // The parse recovers around broken(, so ok before it is still extracted.
    EXPECT_NE(find_node(parse, node_kind::FUNCTION, "main::ok"), nullptr);
}

TEST(PythonModule, DeeplyNestedExpressionsDoNotExhaustTheStack) {
    constexpr int depth = 10000;
    std::string nested_calls;
    for (int i = 0; i < depth; ++i) nested_calls += "f(";
    nested_calls += "1";
    nested_calls += std::string(depth, ')');
    std::string nested_lists = std::string(depth, '[') + std::string(depth, ']');
    // 10,000 nested calls inside a function and at module level, and 10,000 nested lists, must
    // parse without the walks running out of stack; X made of nested lists is still a constant.
    const std::string source = "def g():\n    return " + nested_calls + "\n\nX = " + nested_lists + "\n" +
                               "Y = " + nested_calls + "\n";
    const FileParse parse = python_test::parse(source);
    EXPECT_NE(find_node(parse, node_kind::FUNCTION, "main::g"), nullptr);
    EXPECT_NE(find_node(parse, node_kind::STATE_VAR, "main::X"), nullptr);
    // Every f( call is pending: 10,000 from g and 10,000 at module level.
    EXPECT_EQ(parse.calls.size(), 2u * depth);
}

TEST(PythonModule, DeeplyNestedFunctionsAreAllExtracted) {
    // The grammar's scanner keeps indents below 256 columns.
    constexpr int depth = 200;
    std::string source;
    // Each def f{i} is indented by i spaces, so the final pass sits at 200 columns, under the
    // scanner's limit.
    for (int i = 0; i < depth; ++i) source += std::string(i, ' ') + "def f" + std::to_string(i) + "():\n";
    source += std::string(depth, ' ') + "pass\n";
    const FileParse parse = python_test::parse(source);
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION).size(), static_cast<std::size_t>(depth));
}

}  // namespace
}  // namespace tarnwick::python_test

namespace tarnwick::python_test {
namespace {

// CODE and POSITION must be exactly the shared builder's; only DOC differs.
TEST(PythonModule, CellsAgreeWithTheSharedNodeBuilder) {
    const std::string source = "# lead\nclass A:\n    \"\"\"Doc.\"\"\"\n    def m(self):\n        pass\n";
    // Parses with tree-sitter directly so both builders get the same class node; the leading
    // comment is named child 0, making the class named child 1.
    TSParser* parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, tree_sitter_python()));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<std::uint32_t>(source.size()));
    const TSNode class_node = ts_node_named_child(ts_tree_root_node(tree), 1);
    ASSERT_STREQ(ts_node_type(class_node), "class_definition");
    SiblingIndex siblings;
    // The shared builder takes a SiblingIndex; an empty one is passed here.
    const std::vector<Cell> shared = build_node_cells(class_node, source, "src/a.py", siblings);
    const std::vector<Cell> ours = python_node_cells(class_node, source_text(source), "src/a.py");
    // The Python builder gives CODE and POSITION as the shared one does, then DOC.
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0], shared[0]);
    EXPECT_EQ(ours[1], shared[1]);
    EXPECT_EQ(ours[2], text_cell(cell_type::DOC, "Doc."));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

}  // namespace
}  // namespace tarnwick::python_test
