#include "projection-text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(Utf8Text, PrefixCountsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string head;
        bool truncated;
    };
    const Case cases[] = {
        {"abc", 3, "abc", false},
        {"abcd", 3, "abc", true},
        {"\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9", true},
        {"a\U0001F600b", 2, "a\U0001F600", true},
        {"\u20ac\u20ac", 2, "\u20ac\u20ac", false},
        {"", 5, "", false},
        // A stray continuation byte and a cut-off sequence count one each.
        {"\x80z", 1, "\x80", true},
        {"a\xE2\x82", 2, "a\xE2", true},
    };
    for (const Case& c : cases) {
        const Utf8Prefix prefix = utf8_prefix(c.text, c.limit);
        EXPECT_EQ(prefix.head, c.head) << c.text;
        EXPECT_EQ(prefix.truncated, c.truncated) << c.text;
    }
}

TEST(Utf8Text, TrimEndRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_end_unicode_space("  x = 1 \t"), "  x = 1");
    EXPECT_EQ(trim_end_unicode_space("x\u00a0\u3000\u2028\r\f\v"), "x");
    EXPECT_EQ(trim_end_unicode_space("x\u200b"), "x\u200b");  // zero width space is not White_Space
    EXPECT_EQ(trim_end_unicode_space("caf\u00e9 "), "caf\u00e9");
    EXPECT_EQ(trim_end_unicode_space("\U0001F600"), "\U0001F600");
    EXPECT_EQ(trim_end_unicode_space("   "), "");
    EXPECT_EQ(trim_end_unicode_space("a\x80"), "a\x80");
}

}  // namespace
}  // namespace tarnwick
