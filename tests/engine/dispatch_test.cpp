#include "engine/dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace tarnwick {
namespace {

TEST(Dispatch, TextsBeyondThirtyTwoBitOffsetsAreRefused) {
    // A length-only check: a 4 GiB buffer is more than a unit test should hold.
    EXPECT_TRUE(fits_parser_offsets(0));
    EXPECT_TRUE(fits_parser_offsets(0xFFFFFFFFull));
    EXPECT_FALSE(fits_parser_offsets(0x100000000ull));
}

TEST(Dispatch, UnknownAndParserlessLanguagesAreRefused) {
    for (const char* language : {"cobol", "proto", "", "Python", "javascript"}) {
        const auto refused = parse_source("x = 1\n", "m.py", language, 1, "");
        ASSERT_FALSE(refused.ok()) << language;
        EXPECT_EQ(refused.error(), "unsupported language: " + std::string(language));
    }
}

TEST(Dispatch, EveryLanguageGetsTheModuleNodeOfItsPath) {
    for (const char* language : {"python", "typescript", "js", "react", "angular", "vue", "go",
                                 "java", "csharp", "php", "ruby", "rust", "swift", "terraform",
                                 "solidity", "elixir", "dart", "clojure", "scala", "c_cpp"}) {
        const auto parsed = parse_source("", "src/app/main.x", language, 5, "example.com/m");
        ASSERT_TRUE(parsed.ok()) << language;
        const NodeId module = code_node_id(5, node_kind::MODULE, "src::app::main");
        EXPECT_EQ(parsed->nav.qnames.at(module), "src::app::main") << language;
        EXPECT_EQ(parsed->nav.names.at(module), "main") << language;
        EXPECT_FALSE(parsed->nav.parents.contains(module)) << language;
    }
}

// The CODE cells of a parse that lie inside the file's own bytes, counted
// when they also say what the file says there.
std::size_t code_cells_inside(const FileParse& parse, const SharedText& source) {
    const std::string_view whole = source.view();
    std::size_t inside = 0;
    for (const Node& node : parse.nodes) {
        for (const Cell& cell : node.cells) {
            const auto* text = std::get_if<TextPayload>(&cell.payload);
            if (cell.kind != cell_type::CODE || text == nullptr || text->text.empty()) continue;
            const std::size_t offset = static_cast<std::size_t>(text->text.data() - whole.data());
            if (text->text.data() < whole.data() || offset + text->text.size() > whole.size()) continue;
            EXPECT_EQ(text->text.view(), whole.substr(offset, text->text.size()));
            ++inside;
        }
    }
    return inside;
}

TEST(Dispatch, CodeCellsAreSlicesOfTheFileText) {
    struct Case {
        const char* language;
        const char* path;
        const char* text;
        std::size_t definitions;  // CODE cells besides the module's
    };
    const std::vector<Case> cases = {
        {"python", "a.py", "class A:\n    def f(self):\n        return 1\n", 2},
        {"typescript", "a.ts", "export class A {\n  f(): number { return 1; }\n}\nconst x = 1; // x\n", 2},
        {"vue", "a.vue", "<template><p/></template>\n<script>\nexport class A { f() {} }\n</script>\n", 2},
        {"go", "a.go", "package a\n\ntype A struct{}\n\nfunc (a A) F() int { return 1 }\n", 2},
        {"java", "A.java", "class A {\n  int f() { return 1; }\n}\n", 2},
        {"rust", "a.rs", "struct A;\nimpl A {\n    fn f(&self) -> i32 { 1 }\n}\n", 2},
        {"dart", "a.dart", "class A {\n  int f() {\n    return 1;\n  }\n}\n", 2},
        {"terraform", "a.tf", "resource \"aws_s3_bucket\" \"b\" {\n  bucket = \"x\"\n}\n", 1},
        {"c_cpp", "a.cpp", "class A {\n  int f() { return 1; }\n};\n", 1},
    };
    for (const Case& c : cases) {
        const SharedText source = adopt_text(c.text);
        const auto parsed = parse_source(source, c.path, c.language, 5, "example.com/m");
        ASSERT_TRUE(parsed.ok()) << c.language;
        // The module's text and each definition's: views, not copies.
        EXPECT_GE(code_cells_inside(*parsed, source), 1 + c.definitions) << c.language;
    }
}

}  // namespace
}  // namespace tarnwick
