/*
 * Checks how string_literal_content strips the quotes of a TypeScript string literal. Each case is
 * wrapped in an assignment and parsed with the tree-sitter TypeScript grammar. The first string
 * node found by an in-order walk is then compared with the expected content. The cases show that
 * one matching quote pair is removed, inner quotes, escapes and template-like text are kept, and
 * invalid UTF-8 gives an empty result.
 */
#include "parsers/code/typescript/ts_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/code/grammars.h"
#include "parsers/code/syntax_tree.h"

namespace tarnwick::typescript {
namespace {

// The content of the first string literal of `x = <literal>;`.
std::string literal_content(const std::string& literal) {
    const std::string text = "x = " + literal + ";\n";
    auto tree = parse_syntax_tree(tree_sitter_typescript(), text);
    EXPECT_TRUE(tree.ok());
    if (!tree.ok()) return "<no tree>";
    std::optional<TSNode> string;
    // Returning false stops the walk, so only the first string node is kept.
    walk_named_in_order(ts_tree_root_node(tree->get()), [&](TSNode node) {
        if (!string && has_kind(node, "string")) string = node;
        return !string;
    });
    // The sentinel texts differ from every expected value, so a parse or search failure shows up
    // as a mismatch.
    if (!string) return "<no string>";
    return std::string(string_literal_content(*string, source_text(SharedText(text))));
}

TEST(TypescriptSyntax, StringLiteralContentRemovesOneMatchingPairOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'./a'", "./a"},
        {"\"m\"", "m"},
        {"''", ""},
        {"\"'a'\"", "'a'"},
        {"'\"a\"'", "\"a\""},
        {"'a\\'b'", "a\\'b"},  // escapes stay as written
        {"\"a`b`\"", "a`b`"},
        {"'/x/${id}'", "/x/${id}"},
        {"'\xff'", ""},  // not valid UTF-8
    };
    for (const auto& [literal, expected] : cases) {
        SCOPED_TRACE(literal);
        EXPECT_EQ(literal_content(literal), expected);
    }
}

}  // namespace
}  // namespace tarnwick::typescript
