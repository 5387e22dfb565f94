/*
 * Exercises the byte-level scanning helpers over UTF-8 text: bounded reads around a position,
 * word-start checks, white-space and byte-set skips in both directions, identifier runs, look-back
 * and look-ahead that keep multi-byte characters whole, ASCII case-insensitive search, occurrence
 * callbacks, a forward search object, and first-letter upper-casing. Each test stands alone with
 * no shared state. Positions past the end are clamped or answered with nullopt, npos or an empty
 * view rather than failing.
 */
#include "text/text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(TextScan, BytesAroundAPositionAreBounded) {
    // Position 0 has no byte before it, and positions at or past the size have none at them.
    EXPECT_EQ(byte_before("ab", 0), std::nullopt);
    EXPECT_EQ(byte_before("ab", 1), 'a');
    EXPECT_EQ(byte_before("ab", 9), std::nullopt);
    EXPECT_EQ(byte_at("ab", 1), 'b');
    EXPECT_EQ(byte_at("ab", 2), std::nullopt);

    // A position starts a word when the byte before it is no letter, digit or underscore.
    EXPECT_TRUE(is_word_start("get(", 0));
    EXPECT_TRUE(is_word_start(" get(", 1));
    EXPECT_FALSE(is_word_start("xget(", 1));
    EXPECT_FALSE(is_word_start("_get(", 1));
    EXPECT_FALSE(is_word_start("9get(", 1));
    EXPECT_TRUE(is_word_start(".get(", 1));
    // The third argument adds bytes that count as part of an identifier, so the dot no longer
    // separates.
    EXPECT_FALSE(is_word_start(".get(", 1, "."));
    EXPECT_TRUE(is_word_start("\xC3\xA9get", 2));  // a non-ASCII letter is no identifier byte
}

TEST(TextScan, WhiteSpaceSkipsAreUnicodeAware) {
    const std::string text = "a \t\xC2\xA0\xE3\x80\x80{ b";  // blank, tab, U+00A0, U+3000
    // From 1 the skip passes the blank, the tab, two bytes of U+00A0 and three of U+3000:
    // 1+1+1+2+3 = 8.
    EXPECT_EQ(skip_white_space(text, 1), 8u);
    EXPECT_EQ(text[8], '{');
    EXPECT_EQ(skip_white_space(text, 0), 0u);
    EXPECT_EQ(skip_white_space(text, 100), text.size());
    EXPECT_EQ(skip_white_space_back(text, 8), 1u);
    EXPECT_EQ(skip_white_space_back(text, 100), text.size());
    EXPECT_EQ(skip_white_space(" \xE2\x80\x8B", 0), 1u);  // U+200B is not white space
    EXPECT_EQ(skip_white_space("  ", 0), 2u);

    // Any byte in the set is skipped, in any order: ')', ')', ' ', then '{' stops at 3.
    EXPECT_EQ(skip_bytes(")) {", 0, ") "), 3u);
    EXPECT_EQ(skip_bytes("))", 0, ")"), 2u);
    // Going back from 5 over the tab and two blanks, 'b' at 1 stops the skip, so the result is 2.
    EXPECT_EQ(skip_bytes_back("ab  \t", 5, " \t"), 2u);
}

TEST(TextScan, IdentifierRuns) {
    // The extra '.' lets the run cross the dot, and the blank ends it.
    EXPECT_EQ(identifier_run("FROM schema.orders o", 5, "."), "schema.orders");
    EXPECT_EQ(identifier_run("FROM \"t\"", 5), "");
    EXPECT_EQ(identifier_run("abc", 3), "");
    EXPECT_EQ(identifier_run_back("router.get", 6), "router");
    // The byte before 3 is ')', so no identifier ends there.
    EXPECT_EQ(identifier_run_back("f().get", 3), "");
    // A position past the end is clamped to the size before reading back.
    EXPECT_EQ(identifier_run_back("x", 99), "x");
}

TEST(TextScan, BoundedLookBackAndAheadKeepCharactersWhole) {
    const std::string text = "ab\xE2\x82\xAC" "cd";  // ab€cd
    // Two bytes back from 5 would start on a continuation byte, so nothing is returned rather than
    // a split character.
    EXPECT_EQ(text_before(text, 5, 2), "");           // would start inside the euro sign
    EXPECT_EQ(text_before(text, 5, 3), "\xE2\x82\xAC");
    EXPECT_EQ(text_before(text, 2, 10), "ab");
    // Position 100 is clamped to the size 7, leaving the last two bytes.
    EXPECT_EQ(text_before(text, 100, 2), "cd");
    EXPECT_EQ(text_after(text, 2, 2), "");
    EXPECT_EQ(text_after(text, 2, 4), "\xE2\x82\xAC" "c");
    EXPECT_EQ(text_after(text, 100, 4), "");
}

TEST(TextScan, SearchesMoveForward) {
    // "From" begins at 9; only ASCII letters fold, so other bytes must match exactly.
    EXPECT_EQ(find_ignoring_ascii_case("select * From t", "FROM", 0), 9u);
    EXPECT_EQ(find_ignoring_ascii_case("select * From t", "FROM", 10), std::string_view::npos);
    EXPECT_EQ(find_ignoring_ascii_case("ab", "abc", 0), std::string_view::npos);
    // An empty pattern finds nothing.
    EXPECT_EQ(find_ignoring_ascii_case("ab", "", 0), std::string_view::npos);
    EXPECT_EQ(find_ignoring_ascii_case("ab", "b", 5), std::string_view::npos);
    // Candidates of both cases interleaved, near misses first; a first byte
    // that is no letter; a match at the very end; none past it.
    struct Case {
        std::string_view text;
        std::string_view pattern;
        std::size_t from;
        std::size_t expected;
    };
    constexpr std::size_t none = std::string_view::npos;
    const Case cases[] = {
        {"Mx mX MAtcH", "match", 0, 6},
        {"mat MAT Mat match", "MATCH", 0, 12},
        {"MATCH match", "match", 1, 6},
        {"a.b .B .c", ".C", 0, 7},
        {"xxcreate", "CREATE", 0, 2},
        {"xxcreat", "CREATE", 0, none},
        {"Ma", "ma", 1, none},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_ignoring_ascii_case(c.text, c.pattern, c.from), c.expected) << c.text << " / " << c.pattern;
    }

    std::vector<std::size_t> seen;
    // The callback's return value is where scanning resumes, but never earlier than one byte past
    // the match.
    for_each_occurrence("aaaa", "aa", [&](std::size_t pos) {
        seen.push_back(pos);
        return pos;  // asks to stay: the scan still moves on by one byte
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
    seen.clear();
    for_each_occurrence("aaaa", "aa", [&](std::size_t pos) {
        seen.push_back(pos);
        // Resuming at pos + 2 skips the overlapping match at 1.
        return pos + 2;
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2}));
    seen.clear();
    for_each_occurrence("abc", "", [&](std::size_t pos) {
        seen.push_back(pos);
        return pos + 1;
    });
    EXPECT_TRUE(seen.empty());
}

TEST(TextScan, ForwardSearchFollowsGrowingPositions) {
    ForwardSearch quote = forward_search("a\"b\"c", "\"");
    // Each call here passes a position no smaller than the one before.
    EXPECT_EQ(find_forward(quote, 0), 1u);
    EXPECT_EQ(find_forward(quote, 1), 1u);  // the remembered offset is still ahead
    EXPECT_EQ(find_forward(quote, 2), 3u);
    EXPECT_EQ(find_forward(quote, 4), std::string_view::npos);
    EXPECT_EQ(find_forward(quote, 100), std::string_view::npos);
    ForwardSearch nothing = forward_search("abc", "");
    EXPECT_EQ(find_forward(nothing, 0), std::string_view::npos);
}

TEST(TextScan, UpperCaseFirstUsesTheFullMapping) {
    EXPECT_EQ(upper_case_first("user"), "User");
    // The full mapping can lengthen the text: one sharp s becomes the two letters "SS".
    EXPECT_EQ(upper_case_first("\xC3\x9F" "a"), "SSa");       // sharp s
    EXPECT_EQ(upper_case_first("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(upper_case_first("HTML"), "HTML");
    EXPECT_EQ(upper_case_first("2x"), "2x");
    EXPECT_EQ(upper_case_first(""), "");
    // A byte that starts no valid character is kept unchanged.
    EXPECT_EQ(upper_case_first("\xFFz"), "\xFFz");
}

}  // namespace
}  // namespace tarnwick
