/*
 * Checks that utf8_first_chars keeps the first limit characters, not bytes, and sets truncated
 * only when characters are left over. Each row gives the input, the limit, the expected head and
 * the expected flag.
 */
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
    // A text of exactly limit characters, like the two euro signs with limit 2, is not truncated,
    // and neither is the empty text.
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
        const CharPrefix prefix = utf8_first_chars(c.text, c.limit);
        // The input is streamed on failure so the failing row can be found.
        EXPECT_EQ(prefix.head, c.head) << c.text;
        EXPECT_EQ(prefix.truncated, c.truncated) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
