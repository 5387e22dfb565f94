// Node builders on small Python and TypeScript snippets.
#include "parsers/code/node_builders.h"


#include <gtest/gtest.h>

#include <memory>

#include "parsers/code/grammars.h"

namespace tarnwick {
namespace {

struct ParsedSnippet {
    std::string source;
    std::unique_ptr<TSTree, void (*)(TSTree*)> tree{nullptr, ts_tree_delete};
    mutable SiblingIndex siblings;

    ParsedSnippet(const TSLanguage* language, std::string text) : source(std::move(text)) {
        TSParser* parser = ts_parser_new();
        EXPECT_TRUE(ts_parser_set_language(parser, language));
        tree.reset(ts_parser_parse_string(parser, nullptr, source.data(),
                                          static_cast<std::uint32_t>(source.size())));
        ts_parser_delete(parser);
    }

    // The first node of the given kind in document order.
    TSNode first(std::string_view kind) const {
        std::vector<TSNode> stack{ts_tree_root_node(tree.get())};
        while (!stack.empty()) {
            const TSNode node = stack.back();
            stack.pop_back();
            if (kind == ts_node_type(node)) return node;
            for (std::uint32_t i = ts_node_child_count(node); i > 0; --i)
                stack.push_back(ts_node_child(node, i - 1));
        }
        ADD_FAILURE() << "no " << kind << " node";
        return ts_tree_root_node(tree.get());
    }
};

ParsedSnippet python(std::string text) { return ParsedSnippet(tree_sitter_python(), std::move(text)); }
ParsedSnippet typescript(std::string text) {
    return ParsedSnippet(tree_sitter_typescript(), std::move(text));
}

TEST(DocComment, PythonSnippets) {
    struct Case {
        std::string label, source;
        std::optional<std::string> doc;
    };
    const Case cases[] = {
        {"hash comment", "# Loads config\ndef load():\n    pass\n", "Loads config"},
        {"hash without blank", "#Loads config\ndef load():\n    pass\n", "#Loads config"},
        {"blank lines do not matter", "# Loads config\n\n\ndef load():\n    pass\n", "Loads config"},
        {"a statement hides the comment", "# Doc\nx = 1\ndef load():\n    pass\n", std::nullopt},
        {"decorated definition: parent starts at the decorator",
         "# Doc\n@cached\ndef load():\n    pass\n", std::nullopt},
        {"licence header", "# Copyright 2024 Acme\ndef load():\n    pass\n", std::nullopt},
        {"work note", "# TODO fix\ndef load():\n    pass\n", std::nullopt},
        {"a comment line of invalid bytes is passed over, the rest kept",
         "# Loads config\n# \xff\xfe\ndef load():\n    pass\n", "Loads config"},
        {"only invalid bytes: no doc", "# \xff\ndef load():\n    pass\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const ParsedSnippet parsed = python(c.source);
        EXPECT_EQ(doc_comment_for_node(parsed.first("function_definition"), parsed.source, parsed.siblings), c.doc)
            << c.label;
    }
}

TEST(DocComment, TypeScriptSnippets) {
    struct Case {
        std::string label, source, kind;
        std::optional<std::string> doc;
    };
    const Case cases[] = {
        {"two line comments", "// alpha\n// beta\nfunction f() {}\n", "function_declaration",
         "alpha beta"},
        {"block comment", "/**\n * Adds two numbers.\n */\nfunction add(a, b) { return a + b; }\n",
         "function_declaration", "Adds two numbers."},
        {"declaration inside an export statement", "/** Exported. */\nexport function f() {}\n",
         "function_declaration", "Exported."},
        {"decorator between comment and method",
         "class A {\n  // Handles it\n  @Get()\n  handle() {}\n}\n", "method_definition",
         "Handles it"},
        {"a statement between", "// Doc\nlet x = 1;\nfunction f() {}\n", "function_declaration",
         std::nullopt},
        {"HACK in capitals", "// HACK: patch\nfunction f() {}\n", "function_declaration",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const ParsedSnippet parsed = typescript(c.source);
        EXPECT_EQ(doc_comment_for_node(parsed.first(c.kind), parsed.source, parsed.siblings), c.doc) << c.label;
    }
}

TEST(DocComment, OnlySixtyFourSiblingsAreExamined) {
    // Empty "//" comments clean to nothing but still count as siblings: the
    // 65th sibling above the definition is never looked at.
    auto source_with = [](int empty_comments) {
        std::string text = "// Far doc\n";
        for (int i = 0; i < empty_comments; ++i) text += "//\n";
        return text + "function f() {}\n";
    };
    const ParsedSnippet within = typescript(source_with(63));
    EXPECT_EQ(leading_doc_comment(within.first("function_declaration"), within.source, within.siblings), "Far doc");
    const ParsedSnippet beyond = typescript(source_with(64));
    EXPECT_EQ(leading_doc_comment(beyond.first("function_declaration"), beyond.source, beyond.siblings), std::nullopt);
}

// The runtime's own answers, asked node by node: what the index must give.
struct RuntimePlace {
    TSNode parent;
    std::vector<TSNode> nearest_first;  // up to 64 siblings before the node
    bool first_named;
};

RuntimePlace runtime_place(TSNode node) {
    RuntimePlace place{ts_node_parent(node), {}, false};
    for (TSNode sibling = ts_node_prev_sibling(node); !ts_node_is_null(sibling) && place.nearest_first.size() < 64;
         sibling = ts_node_prev_sibling(sibling))
        place.nearest_first.push_back(sibling);
    place.first_named = !ts_node_is_null(place.parent) && ts_node_named_child_count(place.parent) > 0 &&
                        ts_node_eq(ts_node_named_child(place.parent, 0), node);
    return place;
}

std::vector<TSNode> every_node(TSNode root) {
    std::vector<TSNode> found;
    std::vector<TSNode> stack{root};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        found.push_back(node);
        for (std::uint32_t i = ts_node_child_count(node); i > 0; --i) stack.push_back(ts_node_child(node, i - 1));
    }
    return found;
}

// Every node of whole files, broken ones included (error nodes, missing
// tokens, empty nodes), placed as the runtime places it.
TEST(SiblingIndex, PlacesEveryNodeAsTheRuntimeDoes) {
    struct Case {
        std::string label;
        const TSLanguage* language;
        std::string source;
    };
    std::string unclosed_clojure = "(ns a.b)\n[\n";
    for (int i = 0; i < 40; ++i) unclosed_clojure += ";; doc\n(defn f" + std::to_string(i) + " [x] (g x))\n";
    const Case cases[] = {
        {"python", tree_sitter_python(),
         "# lead\nimport os\n\n@dec\nclass A(B):\n    # c\n    def m(self, x=1):\n        return [y for y in x]\n"},
        {"typescript with export and decorators", tree_sitter_typescript(),
         "/** D */\nexport function f() {}\nclass A {\n  // c\n  @Get() @Other()\n  m() { return 1; }\n}\n"},
        {"typescript broken", tree_sitter_typescript(), "function f( {\n  let x = ;\n}\nclass {\n"},
        {"clojure after an unclosed bracket", tree_sitter_clojure_orchard(), unclosed_clojure},
        {"go", tree_sitter_go(), "package p\n// Doc\nfunc F() {}\nvar (\n\t// a\n\tA = 1\n)\n"},
        {"rust broken", tree_sitter_rust(), "/// doc\n#[derive(X)]\npub struct S { a: u8,\nfn f( {}\n"},
        {"java", tree_sitter_java(), "class A {\n  /** d */\n  @Override public void m() {}\n  int x\n}\n"},
        {"c missing tokens", tree_sitter_c(), "int f(int a { return a\n"},
    };
    for (const Case& c : cases) {
        const ParsedSnippet parsed(c.language, c.source);
        SiblingIndex index;
        for (const TSNode node : every_node(ts_tree_root_node(parsed.tree.get()))) {
            const RuntimePlace expected = runtime_place(node);
            const SiblingPlace place = sibling_place(node, index);
            const std::string where = c.label + ": " + ts_node_type(node) + " at " +
                                      std::to_string(ts_node_start_byte(node));
            EXPECT_TRUE(ts_node_eq(place.parent, expected.parent) ||
                        (ts_node_is_null(place.parent) && ts_node_is_null(expected.parent)))
                << where;
            EXPECT_EQ(place.first_named, expected.first_named) << where;
            std::vector<TSNode> nearest_first(place.before.rbegin(), place.before.rend());
            if (nearest_first.size() > 64) nearest_first.resize(64);
            ASSERT_EQ(nearest_first.size(), expected.nearest_first.size()) << where;
            for (std::size_t i = 0; i < nearest_first.size(); ++i)
                EXPECT_TRUE(ts_node_eq(nearest_first[i], expected.nearest_first[i])) << where << " sibling " << i;
        }
    }
}

TEST(NodeCells, CodePositionAndDoc) {
    const ParsedSnippet parsed = python("import os\n\n\n# Runs it\ndef run(a):\n    x = 1\n\n\n    return x\n");
    const TSNode fn = parsed.first("function_definition");
    const std::vector<Cell> cells = build_node_cells(fn, parsed.source, "src\\we\"ird.py", parsed.siblings);
    EXPECT_EQ(cells, (std::vector<Cell>{
                         text_cell(cell_type::CODE, "def run(a):\n    x = 1\n\n\n    return x"),
                         json_cell(cell_type::POSITION,
                                   R"({"file":"src\\we\"ird.py","start_line":4,"end_line":8})"),
                         text_cell(cell_type::DOC, "Runs it")}));
}

TEST(NodeCells, FirstLineIsRowZeroAndNoDocMeansTwoCells) {
    const ParsedSnippet parsed = typescript("function f() {}\n");
    const TSNode fn = parsed.first("function_declaration");
    EXPECT_EQ(node_location_json(fn, "a.ts"), R"({"file":"a.ts","start_line":0,"end_line":0})");
    const std::vector<Cell> cells = build_node_cells(fn, parsed.source, "a.ts", parsed.siblings);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], text_cell(cell_type::CODE, "function f() {}"));
}

TEST(NodeText, SliceOfTheTextOrEmpty) {
    // One file with a bad byte in its second function only.
    const ParsedSnippet parsed = python("def good():\n    return 1\ndef bad():\n    return '\xff'\n");
    TSNode good{}, bad{};
    for (const TSNode child : {ts_node_named_child(ts_tree_root_node(parsed.tree.get()), 0),
                               ts_node_named_child(ts_tree_root_node(parsed.tree.get()), 1)}) {
        const std::string_view name = node_text(ts_node_child_by_field_name(child, "name", 4),
                                                SourceText{parsed.source, false, {}});
        (name == "good" ? good : bad) = child;
    }
    ASSERT_FALSE(ts_node_is_null(good));
    ASSERT_FALSE(ts_node_is_null(bad));
    const std::string_view whole = parsed.source;
    const std::string_view good_code = "def good():\n    return 1";
    struct Case {
        std::string label;
        TSNode node;
        SourceText text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"valid slice of a file with a bad byte", good, SourceText{whole, false, {}}, good_code},
        {"slice holding the bad byte", bad, SourceText{whole, false, {}}, ""},
        // A text claimed valid is not checked again per node.
        {"text said to be valid", good, SourceText{whole, true, {}}, good_code},
        {"node reaching past the end of the text", bad, SourceText{whole.substr(0, whole.size() - 2), true, {}}, ""},
        {"node past a text cut before it", bad, SourceText{whole.substr(0, 5), true, {}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(node_text(c.node, c.text), c.expected) << c.label;
    EXPECT_FALSE(source_text(SharedText(parsed.source)).valid_utf8);
    EXPECT_TRUE(source_text(SharedText(std::string("def f(): pass\n"))).valid_utf8);
}

TEST(NodeCells, InvalidUtf8GivesEmptyCode) {
    const ParsedSnippet parsed = python("def f():\n    return '\xff'\n");
    const std::vector<Cell> cells = build_node_cells(parsed.first("function_definition"),
                                                     parsed.source, "f.py", parsed.siblings);
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells[0], text_cell(cell_type::CODE, ""));
}

}  // namespace
}  // namespace tarnwick
