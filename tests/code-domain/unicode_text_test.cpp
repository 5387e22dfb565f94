#include "code-domain/unicode_text.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TrimWhitespace, AsciiAndUnicodeBlanks) {
    struct Case {
        std::string_view text, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},            // U+00A0 and U+3000
        {"\xE2\x80\xA8x\xE2\x80\x8A", "x"},        // U+2028 and U+200A
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // U+200B is no white space
        {"x\xC3\xA9", "x\xC3\xA9"},                // a letter ending in a continuation byte
        {"\xA0x\xA0", "\xA0x\xA0"},                // stray continuation bytes are kept
        {"x\xC2", "x\xC2"},                        // truncated sequence is kept
    };
    for (const Case& c : cases) EXPECT_EQ(trim_whitespace(c.text), c.trimmed) << c.text;
}

TEST(Utf8, Validation) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true}, {"plain", true}, {"\xC3\xA9", true}, {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true}, {"\xF4\x8F\xBF\xBF", true},
        {"\xC3", false}, {"\xC0\x80", false}, {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xFF", false},
        {"\x80", false}, {"a\xE2\x82", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
    EXPECT_EQ(utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(utf8_prefix("abc", 3), "abc");
    EXPECT_EQ(utf8_prefix("abcd", 3), "abc");
    EXPECT_EQ(utf8_prefix("ab\xE2\x82\xAC", 3), "ab");
    EXPECT_EQ(utf8_prefix("ab\xE2\x82\xAC", 4), "ab");
    EXPECT_EQ(utf8_prefix("ab\xE2\x82\xACz", 5), "ab\xE2\x82\xAC");
}

}  // namespace
}  // namespace tarnwick
