#include "model/imports_cell.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ExternalPackage, Table) {
    struct Case {
        std::string_view language;
        std::string_view text;
        std::optional<std::string> package;
    };
    const Case cases[] = {
        {"go", "github.com/gin-gonic/gin/binding", "github.com/gin-gonic/gin"},
        {"go", "golang.org/x/net/context", "golang.org/x/net"},
        {"go", "gopkg.in/yaml.v3", "gopkg.in/yaml.v3"},
        {"go", "\"fmt\"", std::nullopt},
        {"go", "net/http", std::nullopt},
        {"rust", "mycrate::parser::Node", "mycrate"},
        {"rust", "std::io", std::nullopt},
        {"rust", "crate::db", std::nullopt},
        {"rust", "self::x", std::nullopt},
        {"rust", "super::x", std::nullopt},
        {"rust", "mycrate", "mycrate"},
        {"rust", "::leading", ""},
        {"dart", "package:provider/provider.dart", "provider"},
        {"dart", "'package:http/http.dart'", "http"},
        {"dart", "dart:async", std::nullopt},
        {"dart", "src/app.dart", std::nullopt},
        {"java", "org.springframework.web.bind.annotation", "org.springframework"},
        {"java", "java.util.List", "java.util"},
        {"kotlin", "kotlinx", "kotlinx"},
        {"csharp", "System..Text", "System."},
        {"scala", "akka.http.scaladsl", "akka.http"},
        {"python", "os.path", "os"},
        {"python", "requests", "requests"},
        {"c_cpp", "<vector>", "vector"},
        {"c_cpp", "sys/types.h", "sys"},
        {"c_cpp", "\"stdio.h\"", "stdio.h"},
        {"c_cpp", "<>", std::nullopt},
        {"typescript", "@angular/core/testing", "@angular/core"},
        {"react", "lodash/fp", "lodash"},
        {"vue", "./util", std::nullopt},
        {"angular", "../x", std::nullopt},
        {"javascript", "@scope", "@scope"},
        {"solidity", "@openzeppelin/contracts/token/ERC20.sol", "@openzeppelin/contracts"},
        {"ruby", "rails/all", "rails"},
        {"ruby", "https://example.com/x", "https"},
        {"elixir", "./local", std::nullopt},
        {"php", "//", std::nullopt},
        {"python", "  '\"\"'  ", std::nullopt},
        {"python", "' '", " "},  // only quotes are stripped after the trim
        {"python", "", std::nullopt},
        {"Python", "os.path", "os.path"},  // language names compare exactly
    };
    for (const Case& c : cases)
        EXPECT_EQ(external_package(c.text, c.language), c.package) << c.language << " " << c.text;
}

ImportStmt module_import(std::string path) {
    return ImportStmt{"m", ModuleImport{std::move(path), std::nullopt}};
}
ImportStmt symbol_import(std::string module, std::uint32_t level) {
    return ImportStmt{"m", SymbolImport{std::move(module), "x", std::nullopt, level}};
}

TEST(ImportsCell, SortedDeduplicatedOnEveryNode) {
    FileParse parse;
    parse.nodes = {Node{1, 0, Confidence::Strong, {text_cell(cell_type::CODE, "c")}},
                   Node{2, 0, Confidence::Weak, {}}};
    parse.imports = {module_import("os"), symbol_import("os.path", 0), module_import("a"),
                     module_import("B"), symbol_import("rel", 1), module_import("q\"\\")};
    attach_imports_cell(parse, "python");
    const Cell expected = json_cell(cell_type::IMPORTS, R"(["B","a","os","q\"\\"])");
    ASSERT_EQ(parse.nodes[0].cells.size(), 2u);
    EXPECT_EQ(parse.nodes[0].cells[1], expected);
    EXPECT_EQ(parse.nodes[1].cells, std::vector<Cell>{expected});
    // One payload per file, not one copy per node.
    EXPECT_EQ(payload_text(parse.nodes[0].cells[1].payload)->data(),
              payload_text(parse.nodes[1].cells[0].payload)->data());
}

TEST(ImportsCell, OnlyRelativeImportsGiveAnEmptyList) {
    FileParse parse;
    parse.nodes = {Node{1, 0, Confidence::Strong, {}}};
    parse.imports = {symbol_import("sibling", 1), symbol_import("", 2)};
    attach_imports_cell(parse, "python");
    EXPECT_EQ(parse.nodes[0].cells, std::vector<Cell>{json_cell(cell_type::IMPORTS, "[]")});
}

TEST(ImportsCell, ParseWithoutNodesIsLeftUnchanged) {
    FileParse parse;
    parse.imports = {module_import("os")};
    const FileParse before = parse;
    attach_imports_cell(parse, "python");
    EXPECT_EQ(parse, before);
}

}  // namespace
}  // namespace tarnwick
