#include "parsers/code/language_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "parsers/code/grammars.h"

namespace tarnwick {
namespace {

TEST(LanguageTable, NamesAreUniqueAndFindable) {
    std::set<std::string_view> names;
    for (const LanguageRow& row : language_rows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(find_language(row.name), &row);
    }
    EXPECT_EQ(find_language("js"), find_language("typescript"));
    EXPECT_EQ(find_language("javascript"), nullptr);
    EXPECT_EQ(find_language("Python"), nullptr);
    EXPECT_EQ(find_language(""), nullptr);
}

TEST(LanguageTable, EveryExtensionSelectsOnePlainRow) {
    // A second plain row with the same extension would never be reached, and
    // a marker row after the plain row of its extensions would never hold.
    std::map<std::string_view, std::string_view> plain;
    for (const LanguageRow& row : language_rows()) {
        for (const std::string_view ext : row.extensions) {
            if (row.path_marker.empty()) {
                EXPECT_TRUE(plain.emplace(ext, row.name).second) << ext << " in " << row.name;
            } else {
                EXPECT_FALSE(plain.contains(ext)) << row.name << " comes after the plain row of " << ext;
            }
            if (row.path_marker.empty()) { EXPECT_EQ(language_of_file(ext, "dir/x." + std::string(ext)), &row); }
        }
    }
    EXPECT_EQ(language_of_file("ts", "a/b.component.ts"), find_language("angular"));
    EXPECT_EQ(language_of_file("tsx", "a/b.component.tsx"), find_language("angular"));
    EXPECT_EQ(language_of_file("js", "a.component.ts/b.js"), find_language("typescript"));
    EXPECT_EQ(language_of_file("ts", "a/b.ts"), find_language("typescript"));
    EXPECT_EQ(language_of_file("PY", "a.PY"), nullptr);
}

TEST(LanguageTable, RowsWithAParserHaveAGrammar) {
    for (const LanguageRow& row : language_rows()) {
        if (row.parse == nullptr) {
            EXPECT_TRUE(row.service_schema) << row.name;
            continue;
        }
        ASSERT_NE(row.grammar, nullptr) << row.name;
        EXPECT_NE(row.grammar("x"), nullptr) << row.name;
    }
    const LanguageRow* c_cpp = find_language("c_cpp");
    for (const char* path : {"a.c", "a.h", "dir.cpp/a.h"}) EXPECT_EQ(c_cpp->grammar(path), tree_sitter_c()) << path;
    for (const char* path : {"a.cc", "a.cpp", "a.cxx", "a.hpp"}) {
        EXPECT_EQ(c_cpp->grammar(path), tree_sitter_cpp()) << path;
    }
    EXPECT_EQ(find_language("csharp")->grammar("a.cs"), tree_sitter_c_sharp());
    EXPECT_EQ(find_language("vue")->grammar("a.vue"), tree_sitter_typescript());
}

TEST(LanguageTable, ScriptRowsReadTsxAndJsxWithTheTsxDialect) {
    const struct {
        std::string_view language;
        std::string_view path;
        const TSLanguage* grammar;
    } cases[] = {
        {"typescript", "src/Orders.tsx", tree_sitter_tsx()},
        {"typescript", "src/Orders.jsx", tree_sitter_tsx()},
        {"typescript", "src/orders.ts", tree_sitter_typescript()},
        {"typescript", "src/orders.js", tree_sitter_typescript()},
        {"typescript", "src/tsx/orders.ts", tree_sitter_typescript()},
        {"typescript", "src/a.tsx.ts", tree_sitter_typescript()},
        {"typescript", "src/a.d.ts", tree_sitter_typescript()},
        {"react", "src/Orders.tsx", tree_sitter_tsx()},
        {"react", "src/orders.ts", tree_sitter_typescript()},
        {"angular", "app/user.component.tsx", tree_sitter_tsx()},
        {"angular", "app/user.component.ts", tree_sitter_typescript()},
        // A Vue script block keeps the TypeScript dialect whatever the path.
        {"vue", "src/App.vue", tree_sitter_typescript()},
        {"vue", "src/App.tsx", tree_sitter_typescript()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_language(c.language)->grammar(c.path), c.grammar) << c.language << " " << c.path;
    }
    // Detection is unchanged: the dialect is a matter of the grammar only.
    EXPECT_EQ(language_of_file("tsx", "src/Orders.tsx"), find_language("typescript"));
    EXPECT_EQ(language_of_file("jsx", "src/Orders.jsx"), find_language("typescript"));
}

TEST(LanguageTable, ScriptFamily) {
    const std::set<std::string_view> family = {"typescript", "react", "angular", "vue"};
    for (const LanguageRow& row : language_rows()) {
        EXPECT_EQ(row.linker == LinkerGroup::ScriptFamily, family.contains(row.name)) << row.name;
    }
}

TEST(LanguageTable, CaveatExtensions) {
    const std::map<std::string_view, std::string_view> expected = {
        {"py", "python"},   {"go", "go"},         {"ts", "typescript"}, {"js", "typescript"},
        {"tsx", "typescript"}, {"jsx", "typescript"}, {"mjs", "typescript"}, {"cjs", "typescript"},
        {"rs", "rust"},     {"java", "java"},     {"cs", "csharp"},     {"rb", "ruby"},
        {"php", "php"},     {"swift", "swift"},   {"sc", "scala"},      {"scala", "scala"},
        {"dart", "dart"},   {"sol", "solidity"},
    };
    std::size_t listed = 0;
    for (const LanguageRow& row : language_rows()) listed += row.caveat_extensions.size();
    EXPECT_EQ(listed, expected.size());
    for (const auto& [ext, language] : expected) {
        const LanguageRow* row = caveat_language_of_extension(ext);
        ASSERT_NE(row, nullptr) << ext;
        EXPECT_EQ(row->name, language) << ext;
    }
    for (const char* ext : {"kt", "c", "vue", "proto", "ex", "PY"}) EXPECT_EQ(caveat_language_of_extension(ext), nullptr);
}

}  // namespace
}  // namespace tarnwick
