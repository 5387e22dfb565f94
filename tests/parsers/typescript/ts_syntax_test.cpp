#include "parsers/code/typescript/ts_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::typescript {
namespace {

TEST(TypescriptSyntax, UnquoteLiteralRemovesOneMatchingPairOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'./a'", "./a"},
        {"  \"m\"  ", "m"},
        {"`/x/${id}`", "/x/${id}"},
        {"''", ""},
        {"'", "'"},
        {"'a\"", "'a\""},
        {"\"'a'\"", "'a'"},
        {"'a\\'b'", "a\\'b"},
        {"plain", "plain"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(unquote_literal(text), expected);
    }
}

}  // namespace
}  // namespace tarnwick::typescript
