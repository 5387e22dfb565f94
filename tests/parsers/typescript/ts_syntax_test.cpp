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

TEST(TypescriptSyntax, CharactersAreCountedNotBytes) {
    EXPECT_EQ(utf8_char_count(""), 0u);
    EXPECT_EQ(utf8_char_count("abc"), 3u);
    EXPECT_EQ(utf8_char_count("\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"), 3u);
}

}  // namespace
}  // namespace tarnwick::typescript
