#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, LineFeedsCarriageReturnsAndTheFinalPiece) {
    struct Case {
        std::string_view text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},                       // nothing follows a final line feed
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},           // CR before LF dropped
        {"a\r\r\nb", {"a\r", "b"}},           // only the one directly before
        {"a\rb\n", {"a\rb"}},                 // a lone CR splits nothing
        {"a\nb\r", {"a", "b\r"}},             // the final piece keeps its CR
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
        Lines visited;
        std::string_view rest = c.text;
        while (const auto line = next_line(rest)) visited.push_back(*line);
        EXPECT_EQ(visited, c.lines) << c.text;
        EXPECT_TRUE(rest.empty());
    }
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
    EXPECT_EQ(ascii_lower("Hello, WORLD_9 @[`{"), "hello, world_9 @[`{");
    EXPECT_EQ(ascii_upper("Hello, world_9 @[`{"), "HELLO, WORLD_9 @[`{");
    // Non-ASCII letters and invalid bytes are copied unchanged.
    EXPECT_EQ(ascii_upper("\xC3\xA9t\xC3\xA9\xFF"), "\xC3\xA9T\xC3\xA9\xFF");
    EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
    EXPECT_TRUE(ascii_equal_ignoring_case("Test", "tEST"));
    EXPECT_FALSE(ascii_equal_ignoring_case("Test", "Tests"));
    EXPECT_FALSE(ascii_equal_ignoring_case("\xC3\xA9", "\xC3\x89"));  // é is not É here
    EXPECT_FALSE(ascii_equal_ignoring_case("[", "{"));                 // 0x5B and 0x7B differ by 0x20 only
}

TEST(AsciiClasses, DigitsAndLettersOnly) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool digit = b >= '0' && b <= '9';
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        EXPECT_EQ(is_ascii_digit(c), digit) << b;
        EXPECT_EQ(is_ascii_letter(c), letter) << b;
        EXPECT_EQ(is_ascii_alnum(c), digit || letter) << b;
    }
}

TEST(QualifiedNames, OneSeparatorBecomesTheQualifiedNameSeparator) {
    EXPECT_EQ(replace_char_with_path_sep("a.b.c", '.'), "a::b::c");
    EXPECT_EQ(replace_char_with_path_sep("a/b", '/'), "a::b");
    EXPECT_EQ(replace_char_with_path_sep("a.b", '/'), "a.b");
    EXPECT_EQ(replace_char_with_path_sep("App\\Models\\", '\\'), "App::Models::");
    EXPECT_EQ(replace_char_with_path_sep("", '.'), "");
}

TEST(QualifiedNames, PiecesJoinWithTheQualifiedNameSeparator) {
    const std::vector<std::string_view> pieces{"crate", "", "B"};
    EXPECT_EQ(join_with_path_sep(pieces), "crate::::B");
    EXPECT_EQ(join_with_path_sep(std::span(pieces).first(1)), "crate");
    EXPECT_EQ(join_with_path_sep({}), "");
}

TEST(PrefixTrimming, EveryLeadingCopyGoes) {
    EXPECT_EQ(trim_prefix_repeatedly("use use App;", "use "), "App;");
    EXPECT_EQ(trim_prefix_repeatedly("user", "use "), "user");
    EXPECT_EQ(trim_prefix_repeatedly("x", ""), "x");
    EXPECT_EQ(trim_prefix_repeatedly("", "a"), "");
}

TEST(QuotedLiteral, ReadsToTheUnescapedClosingQuote) {
    struct Case {
        std::string_view text;
        std::size_t open;
        std::optional<std::string_view> body;
        std::size_t end;
    };
    const Case cases[] = {
        {R"("abc" rest)", 0, "abc", 5},
        {R"(x = 'a"b')", 4, "a\"b", 9},             // the other quote is an ordinary byte
        {R"("a\"b")", 0, R"(a\"b)", 6},             // escapes are kept as written
        {R"("a\\")", 0, R"(a\\)", 5},               // an escaped backslash closes nothing
        {R"("")", 0, "", 2},
        {R"("open)", 0, std::nullopt, 0},
        {R"("ends in \")", 0, std::nullopt, 0},
        {"ab", 2, std::nullopt, 0},                 // open past the end
    };
    for (const Case& c : cases) {
        const auto literal = read_quoted_literal(c.text, c.open);
        ASSERT_EQ(literal.has_value(), c.body.has_value()) << c.text;
        if (!literal) continue;
        EXPECT_EQ(literal->body, *c.body) << c.text;
        EXPECT_EQ(literal->end, c.end) << c.text;
    }
}

TEST(QuotedLiteral, FindStartsAtTheFirstQuoteOfTheSet) {
    EXPECT_EQ(find_quoted_literal(R"(f('a', "b"))")->body, "a");
    EXPECT_EQ(find_quoted_literal(R"(f(`a`, "b"))")->body, "b");
    EXPECT_EQ(find_quoted_literal("f(`a`)", "`")->body, "a");
    EXPECT_FALSE(find_quoted_literal("no quotes"));
    EXPECT_FALSE(find_quoted_literal(R"(f("open, 'closed'))"));  // later quotes are not tried
}

TEST(QuoteTrimming, MatchingPairsAndEveryQuoteAtTheEnds) {
    struct Case {
        std::string_view text, stripped, trimmed;
    };
    const Case cases[] = {
        {R"("a")", "a", "a"},
        {R"('a')", "a", "a"},
        {R"("a')", R"("a')", "a"},        // not a matching pair
        {R"("'a'")", R"('a')", "a"},
        {R"(")", R"(")", ""},             // one quote is no pair
        {R"("")", "", ""},
        {"a", "a", "a"},
        {R"(a"b)", R"(a"b)", R"(a"b)"},   // inner quotes stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strip_matching_quotes(c.text), c.stripped) << c.text;
        EXPECT_EQ(trim_quotes(c.text), c.trimmed) << c.text;
    }
    EXPECT_EQ(strip_matching_quotes("`a`", "`"), "a");
    EXPECT_EQ(strip_matching_quotes("`a`"), "`a`");
    EXPECT_EQ(trim_char("//a/b//", '/'), "a/b");
    EXPECT_EQ(trim_char("///", '/'), "");
}

TEST(Utf8Chars, WellFormedSequencesCountOneEachOtherBytesOneEach) {
    struct Case {
        std::string_view text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},                  // U+00E9
        {"\xE2\x82\xAC", 1},              // U+20AC
        {"\xF0\x9F\x98\x80", 1},          // U+1F600
        {"\xF4\x8F\xBF\xBF", 1},          // U+10FFFF
        {"\x80", 1},                      // stray continuation byte
        {"\xC3", 1},                      // truncated
        {"a\xE2\x82", 3},                 // truncated: each byte alone
        {"\xC0\x80", 2},                  // overlong NUL
        {"\xC1\xBF", 2},                  // overlong U+007F
        {"\xE0\x80\xAF", 3},              // overlong '/'
        {"\xED\xA0\x80", 3},              // surrogate U+D800
        {"\xED\x9F\xBF", 1},              // U+D7FF, just below the surrogates
        {"\xF0\x80\x80\xAF", 4},          // overlong four-byte form
        {"\xF4\x90\x80\x80", 4},          // above U+10FFFF
        {"\xF5\x80\x80\x80", 4},
        {"\xFF", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_char_count(c.text), c.count) << testing::PrintToString(c.text);
}

TEST(Utf8Chars, CharAtGivesOneCharacter) {
    const std::string_view text = "a\xC3\xA9\xED\xA0\x80";
    EXPECT_EQ(utf8_char_at(text, 0), "a");
    EXPECT_EQ(utf8_char_at(text, 1), "\xC3\xA9");
    EXPECT_EQ(utf8_char_at(text, 3), "\xED");  // a surrogate's bytes are single characters
    EXPECT_EQ(utf8_char_at(text, 6), "");
}

TEST(Utf8Chars, PrefixCountsCharactersNotBytes) {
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
        // An overlong form is never one character: a cut may fall inside it.
        {"\xE0\x80\xAFz", 1, "\xE0", true},
    };
    for (const Case& c : cases) {
        const CharPrefix prefix = utf8_first_chars(c.text, c.limit);
        EXPECT_EQ(prefix.head, c.head) << c.text;
        EXPECT_EQ(prefix.truncated, c.truncated) << c.text;
    }
}

TEST(JsonString, EscapesAndQuotes) {
    std::string out;
    append_json_string(out, "a\"b\\c\n\x01");
    EXPECT_EQ(out, R"("a\"b\\c\n\u0001")");
}

// Characters that end or disguise a line become escapes; everything else,
// a backslash and other non-ASCII text included, stays byte for byte.
TEST(EscapedControls, LineBreaksAndControlsOnly) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain::name", "plain::name"},
        {"a\n[TOPOLOGY]\nb", "a\\n[TOPOLOGY]\\nb"},
        {"cr\rtab\tesc\x1b[2J", "cr\\rtab\\tesc\\u001b[2J"},
        {std::string("nul\0del\x7f", 8), "nul\\u0000del\\u007f"},
        {"ff\fvt\v", "ff\\u000cvt\\u000b"},
        {"nel\xC2\x85" "c1\xC2\x9F", "nel\\u0085c1\\u009f"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
        // Not controls: backslashes, no-break space, U+2027, accents, emoji,
        // a cut sequence.
        {"C:\\dir\\n", "C:\\dir\\n"},
        {"nbsp\xC2\xA0" "dot\xE2\x80\xA7" "caf\xC3\xA9\xF0\x9F\x98\x80",
         "nbsp\xC2\xA0" "dot\xE2\x80\xA7" "caf\xC3\xA9\xF0\x9F\x98\x80"},
        {"cut\xC2", "cut\xC2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out = ">";
        append_escaped_controls(out, c.text);
        EXPECT_EQ(out, ">" + c.escaped) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
