#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(TextScan, FindFromAndStartsAt) {
    const std::string_view text = "abcabc";
    EXPECT_EQ(find_from(text, "bc", 0), 1u);
    EXPECT_EQ(find_from(text, "bc", 2), 4u);
    EXPECT_EQ(find_from(text, "bc", 5), npos);
    EXPECT_EQ(find_from(text, "a", 6), npos);
    EXPECT_EQ(find_from(text, "a", 100), npos);
    EXPECT_EQ(find_from(text, "", 6), 6u);
    EXPECT_TRUE(starts_at(text, 3, "abc"));
    EXPECT_FALSE(starts_at(text, 4, "bcx"));  // would run past the end
    EXPECT_FALSE(starts_at(text, 7, ""));
}

TEST(TextScan, QuotedLiteralAt) {
    struct Case {
        std::string_view text;
        std::size_t pos;
        Quotes quotes;
        Escapes escapes;
        std::optional<std::string_view> content;
    };
    const Case cases[] = {
        {"'abc' x", 0, Quotes::DoubleSingle, Escapes::None, "abc"},
        {"\"a'b\"", 0, Quotes::DoubleSingle, Escapes::None, "a'b"},
        {"''", 0, Quotes::DoubleSingle, Escapes::None, ""},
        {"`t`", 0, Quotes::DoubleSingle, Escapes::None, std::nullopt},
        {"`t`", 0, Quotes::DoubleSingleBacktick, Escapes::None, "t"},
        {"'unclosed", 0, Quotes::DoubleSingle, Escapes::None, std::nullopt},
        {"x'a'", 0, Quotes::DoubleSingle, Escapes::None, std::nullopt},  // must open at pos
        {"'a\\'b'", 0, Quotes::DoubleSingle, Escapes::None, "a\\"},
        {"'a\\'b'", 0, Quotes::DoubleSingle, Escapes::BackslashSkips, "a\\'b"},
        {"'ab\\'", 0, Quotes::DoubleSingle, Escapes::BackslashSkips, std::nullopt},
        {"'ab\\", 0, Quotes::DoubleSingle, Escapes::BackslashSkips, std::nullopt},  // escape at the end
        {"'", 0, Quotes::DoubleSingle, Escapes::None, std::nullopt},
        {"'a'", 3, Quotes::DoubleSingle, Escapes::None, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto literal = quoted_literal_at(c.text, c.pos, c.quotes, c.escapes);
        ASSERT_EQ(literal.has_value(), c.content.has_value()) << c.text;
        if (literal) {
            EXPECT_EQ(literal->body, *c.content) << c.text;
            EXPECT_EQ(literal->end, c.pos + literal->body.size() + 2) << c.text;
        }
    }
}

TEST(TextScan, FirstQuotedLiteralFrom) {
    const auto literal = first_quoted_literal_from("x = foo(bar, `b\\`c`, 'd')", 0, Quotes::DoubleSingleBacktick,
                                                   Escapes::BackslashSkips);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->body, "b\\`c");
    EXPECT_FALSE(first_quoted_literal_from("no quotes", 0, Quotes::DoubleSingle, Escapes::None));
    EXPECT_FALSE(first_quoted_literal_from("'a'", 1, Quotes::DoubleSingle, Escapes::None));  // opens at 2, unclosed
    // Backticks do not open literals of the two-quote set: the first ' does.
    const auto two = first_quoted_literal_from("`x` 'y'", 0, Quotes::DoubleSingle, Escapes::None);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->body, "y");
}

TEST(TextScan, LiteralRules) {
    const LiteralRule plain{};
    LiteralRule paren{};
    paren.skip_open_paren = true;
    LiteralRule blanks{};
    blanks.blanks_only = true;
    LiteralRule short_rule{};
    short_rule.max_bytes = 3;
    LiteralRule empty_ok{};
    empty_ok.min_bytes = 0;
    struct Case {
        std::string_view text;
        const LiteralRule* rule;
        std::optional<std::string_view> content;
    };
    const Case cases[] = {
        {"  'q'", &plain, "q"},
        {"\n\t\"q\"", &plain, "q"},
        {"( 'q'", &plain, std::nullopt},
        {"( 'q'", &paren, "q"},
        {"  (\n 'q'", &paren, "q"},
        {"(", &paren, std::nullopt},
        {"'q'", &paren, "q"},  // the "(" is optional
        {"\n'q'", &blanks, std::nullopt},
        {" \t'q'", &blanks, "q"},
        {"''", &plain, std::nullopt},
        {"''", &empty_ok, ""},
        {"'abc'", &short_rule, "abc"},
        {"'abcd'", &short_rule, std::nullopt},
        {"", &plain, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto literal = literal_at(c.text, 0, *c.rule);
        ASSERT_EQ(literal.has_value(), c.content.has_value()) << c.text;
        if (literal) {
            EXPECT_EQ(literal->body, *c.content) << c.text;
        }
    }
    // Default bounds are 1 to 128 bytes.
    EXPECT_TRUE(literal_at("'" + std::string(128, 'a') + "'", 0, plain));
    EXPECT_FALSE(literal_at("'" + std::string(129, 'a') + "'", 0, plain));
    // Only the first occurrence of the pattern is read.
    EXPECT_EQ(literal_after_first("f(x) f('a')", "f(", plain), std::nullopt);
    EXPECT_EQ(literal_after_first("g f('a') f('b')", "f(", plain), "a");
    EXPECT_EQ(literal_after_first("f(", "f(", plain), std::nullopt);  // text ends after the pattern
    EXPECT_EQ(literal_after_first("none", "f(", plain), std::nullopt);
}

// The reference: one std::string_view::find per pattern, restarting after
// each match, as the extractors' rules are written.
std::vector<std::vector<std::size_t>> occurrences_by_find(std::span<const std::string_view> patterns,
                                                          std::string_view text) {
    std::vector<std::vector<std::size_t>> all;
    for (const std::string_view pattern : patterns) {
        std::vector<std::size_t> found;
        if (!pattern.empty()) {
            for (std::size_t at = text.find(pattern); at != npos; at = text.find(pattern, at + pattern.size())) {
                found.push_back(at);
            }
        }
        all.push_back(found);
    }
    return all;
}

TEST(TextScan, MatchingClose) {
    struct Case {
        std::string_view text;
        std::string_view openers;
        std::string_view closers;
        std::size_t close;
    };
    const Case cases[] = {
        {"(a(b)c)d", "(", ")", 6},
        {"(a[b)c)", "(", ")", 4},             // other brackets do not count
        {"(a[b(c)]d)", "([{", ")]}", 9},      // ...unless listed
        {"(')' \")\" `)`)", "(", ")", 12},     // ")" inside each kind of string
        {"('it\\')')", "(", ")", 8},          // the backslash skips the quote after it
        {"(a(b)", "(", ")", npos},
        {"(\"abc)", "(", ")", npos},            // unclosed string
        {"{x}", "{", "}", 2},
        {"(", "(", ")", npos},
    };
    for (const Case& c : cases) EXPECT_EQ(matching_close(c.text, 0, {c.openers, c.closers}), c.close) << c.text;
    EXPECT_EQ(matching_close("()", 2, {"(", ")"}), npos);
    EXPECT_EQ(matching_close("()", npos, {"(", ")"}), npos);
}

TEST(TextScan, BracketQuoteRuleSaysWhichBytesOpenStrings) {
    struct Case {
        std::string_view text;
        std::string_view quotes;
        std::size_t close;
    };
    const Case cases[] = {
        {"(')')", "\"'`", 4},  // the quoted ")" does not count
        {"(')')", "\"", 2},    // a single quote is an ordinary byte (a Rust lifetime, a char)
        {"(`)`)", "\"'", 2},   // backticks are not strings in this language
        {"(\"a)", "", 3},      // no strings at all: an unclosed quote stops nothing
        {"(\"a)", "\"", npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matching_close(c.text, 0, {"(", ")", c.quotes}), c.close) << c.text << " / " << c.quotes;
        BracketMatcher matcher = bracket_matcher(c.text, {"(", ")", c.quotes});
        EXPECT_EQ(matching_close(matcher, 0), c.close) << c.text << " / " << c.quotes;
    }
}

// With escapes, a backslash outside strings skips the byte after it, a
// bracket among them; without, it is an ordinary byte.
TEST(TextScan, BracketEscapeRuleSkipsTheByteAfterABackslash) {
    struct Case {
        std::string_view text;
        bool escapes;
        std::size_t close;
    };
    const Case cases[] = {
        {"(a\\)b)", true, 5},
        {"(a\\)b)", false, 3},
        {"(a\\(b)c)", true, 5},
        {"(a\\\\)b)", true, 4},  // an escaped backslash escapes nothing
        {"(a\\)", true, npos},
    };
    for (const Case& c : cases) {
        const BracketRule rule{"(", ")", "", c.escapes};
        EXPECT_EQ(matching_close(c.text, 0, rule), c.close) << c.text;
        BracketMatcher matcher = bracket_matcher(c.text, rule);
        EXPECT_EQ(matching_close(matcher, 0), c.close) << c.text;
    }
}

TEST(TextScan, CountListItems) {
    struct Case {
        std::string_view text;
        std::optional<std::size_t> items;
    };
    const Case cases[] = {
        {"(a, b)", 2},
        {"(a, f(b, c))", 2},              // commas of a nested list do not count
        {"(a, [b, c], {d, e})", 3},
        {"(\"a, b\", 'c,d', `e, f`)", 3},  // nor commas in strings
        {"(\n  s,\n  impl,\n)", 2},        // a trailing separator opens no item
        {"(a)", 1},
        {"( \t\n)", 0},
        {"()", 0},
        {"(,)", 0},
        {"(a,, b)", 2},
        {"(a, b", std::nullopt},          // not closed
        {"(a, f(b, c)", std::nullopt},
        {"(a, \"b)", std::nullopt},       // a string left open runs past the end
    };
    const BracketRule rule{"([{", ")]}"};
    for (const Case& c : cases) {
        BracketMatcher matcher = bracket_matcher(c.text, rule);
        EXPECT_EQ(count_list_items(matcher, 0, ','), c.items) << c.text;
    }
    // Asked about the inner list after the outer one, and the other way round.
    const std::string_view nested = "f(a, g(b, c, d), e)";
    BracketMatcher outer_first = bracket_matcher(nested, rule);
    EXPECT_EQ(count_list_items(outer_first, 1, ','), 3u);
    EXPECT_EQ(count_list_items(outer_first, 6, ','), 3u);
    BracketMatcher inner_first = bracket_matcher(nested, rule);
    EXPECT_EQ(count_list_items(inner_first, 6, ','), 3u);
    EXPECT_EQ(count_list_items(inner_first, 1, ','), 3u);
}

TEST(TextScan, BracketMatcherAgreesWithFreshScansInAnyOrder) {
    // The table learns from nested, overlapping and unclosed scans; asked
    // about every bracket from the last to the first and again from the
    // first, each answer must be what a scan from that bracket alone gives.
    const std::string_view texts[] = {
        "((a)(b(c))) (d",
        "([{)]}) ( [ { ) ] }",
        "(')' (\"(\" ( `(` ))",
        "((((((",
        "(a(b\"c)d",
        "x(y[z]{w(v)})",
        "",
    };
    const BracketRule rule{"([{", ")]}"};
    for (const std::string_view text : texts) {
        BracketMatcher matcher = bracket_matcher(text, rule);
        for (std::size_t pass = 0; pass < 2; ++pass) {
            for (std::size_t k = 0; k < text.size(); ++k) {
                const std::size_t open = pass == 0 ? text.size() - 1 - k : k;
                if (rule.openers.find(text[open]) == npos) continue;
                EXPECT_EQ(matching_close(matcher, open), matching_close(text, open, rule)) << text << " @" << open;
            }
        }
        EXPECT_EQ(matching_close(matcher, text.size()), npos);
    }
}

TEST(TextScan, RememberedClosesAgreeWithFreshScans) {
    // Unclosed calls teach the memo; every answer must still be what a scan
    // from that call alone gives, strings read from the call's own position.
    const std::string_view texts[] = {
        "f(f(a) f(b",
        "f(f('f(')f(",
        "f('f(' f(`)` f(\"f(\" f(",
        "f(a f(b) f(c) f(d",
        "f([f(]) f({ f(",
        "f(f(f(f(f(",
        "f(')f(",
    };
    for (const std::string_view text : texts) {
        std::vector<std::size_t> remembered;
        std::vector<std::size_t> fresh;
        for_each_bracketed_call(text, "f(", {"([{", ")]}"}, [&](std::size_t at, std::size_t open, std::size_t close) {
            EXPECT_EQ(open, at + 1);
            remembered.push_back(close);
            fresh.push_back(matching_close(text, open, {"([{", ")]}"}));
            return open + 1;
        });
        EXPECT_EQ(remembered, fresh) << text;
        EXPECT_FALSE(remembered.empty()) << text;
    }
}

TEST(TextScan, PatternSetAgreesWithRepeatedFind) {
    const std::array<std::string_view, 9> patterns{".on(", ".once(", "o", "aa", "aa", "", "x\xC3\xA9", "(", "zz"};
    const PatternSet set = make_pattern_set(patterns);
    const std::string_view texts[] = {
        "",
        "a.on(b).once(c)",
        "aaaaa",
        "x\xC3\xA9 o (",
        "end with .on",
        "(((((",
        "z",
    };
    for (const std::string_view text : texts) {
        const auto expected = occurrences_by_find(patterns, text);
        EXPECT_EQ(all_occurrences(set, text), expected) << text;
        const auto firsts = first_occurrences(set, text);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            EXPECT_EQ(firsts[i], expected[i].empty() ? npos : expected[i].front()) << text << " #" << i;
            EXPECT_EQ(occurs(firsts, i), !expected[i].empty());
        }
    }
}

// Long texts take the sixteen-at-a-time scan; matches straddling its block
// edges, at the very end and overlapping each other must all be found.
TEST(TextScan, PatternSetOnLongTexts) {
    const std::string_view pieces[] = {".emit(", "x", "  ", ".e", "emit", "((", "publish(", "\xC3\xA9", "a.on(",
                                       "o", "on", "\n", "Subject.next(", "dispatchEvent("};
    const std::array<std::string_view, 8> few{".emit(", ".on(", "publish(", "o", "Subject.next(", "((", "x\xC3",
                                              "dispatchEvent("};
    // More distinct two-byte prefixes than the block scan takes.
    std::vector<std::string> many_storage;
    for (char a = 'a'; a <= 'z'; ++a) {
        many_storage.push_back(std::string{a, 'm', 'i'});
        many_storage.push_back(std::string{a, 'n'});
    }
    many_storage.push_back(".emit(");
    many_storage.push_back("((");
    std::vector<std::string_view> many(many_storage.begin(), many_storage.end());

    std::uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        std::string text;
        const std::size_t length = 16 + static_cast<std::size_t>(round) * 97;
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        for (const std::span<const std::string_view> patterns : {std::span<const std::string_view>(few),
                                                                 std::span<const std::string_view>(many)}) {
            const PatternSet set = make_pattern_set(patterns);
            const auto expected = occurrences_by_find(patterns, text);
            EXPECT_EQ(all_occurrences(set, text), expected) << text;
            const auto firsts = first_occurrences(set, text);
            for (std::size_t i = 0; i < patterns.size(); ++i) {
                EXPECT_EQ(firsts[i], expected[i].empty() ? npos : expected[i].front()) << text << " #" << i;
            }
        }
    }
}

// Sets with many three-byte prefixes take the four-byte prefilter: every
// match must still be found, at the end of the text, for three-byte patterns,
// in list order, and in any case for an any-case set.
TEST(TextScan, PatternSetsWithManyPrefixesAgreeWithRepeatedFind) {
    std::vector<std::string> storage;
    for (char a = 'a'; a <= 'p'; ++a) storage.push_back(std::string{a, 'e', 'l', 'e', 'c', 't', ' '});
    for (const char* extra : {"sel", "self.x", "selec", "@q(", "[x]", "a_b(", ".emit("}) storage.emplace_back(extra);
    const std::vector<std::string_view> patterns(storage.begin(), storage.end());
    const std::string_view pieces[] = {"select ", "SELECT ", "sel", "f.x", "self.x", "@Q(", "`q(", "{x]", "[X]",
                                       "A_B(", "a\x7f" "b(", ".emit(", ".EMIT(", " ", "\n", "el", "e"};
    const PatternSet exact = make_pattern_set(patterns);
    const PatternSet any_case = make_any_case_pattern_set(patterns);
    std::uint32_t seed = 777;
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const std::size_t length = static_cast<std::size_t>(round) * 13;
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        const auto expected = occurrences_by_find(patterns, text);
        EXPECT_EQ(all_occurrences(exact, text), expected) << text;
        const auto firsts = first_occurrences(exact, text);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            EXPECT_EQ(firsts[i], expected[i].empty() ? npos : expected[i].front()) << text << " #" << i;
        }
        const std::string lower = ascii_lower(text);
        const auto any_firsts = first_occurrences(any_case, text);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            EXPECT_EQ(any_firsts[i], lower.find(ascii_lower(patterns[i]))) << text << " #" << i;
        }
    }
}

TEST(TextScan, QuadFilterLetsThroughEveryPositionAWordBegins) {
    const std::array<std::string_view, 7> words{"psycopg", "io(", "pg.", "Select ", "@q(", "x", "ab"};
    const QuadFilter filter = make_quad_filter(words);
    const std::string_view texts[] = {"", "io(", "xio(", "pg.", "a pg. b io(", "SELECT psycopg", "sElEcT `Q( @q(",
                                      "psycopgpsycopg io( pg. @q( select x ab"};
    for (const std::string_view text : texts) {
        std::vector<std::pair<std::size_t, std::uint32_t>> offered;
        for_each_quad_candidate(filter, text, [&](std::size_t pos, std::uint32_t, std::span<const std::uint32_t> in) {
            for (const std::uint32_t index : in) offered.emplace_back(pos, index);
            return true;
        });
        const std::string lower = ascii_lower(text);
        for (std::size_t index = 0; index < words.size(); ++index) {
            const std::string word = ascii_lower(words[index]);
            for (std::size_t at = lower.find(word); at != npos; at = lower.find(word, at + 1)) {
                // Words of fewer than three bytes are the caller's to find.
                const std::pair<std::size_t, std::uint32_t> entry{at, static_cast<std::uint32_t>(index)};
                const bool was_offered = std::find(offered.begin(), offered.end(), entry) != offered.end();
                EXPECT_EQ(was_offered, word.size() >= 3) << text << " / " << word << " at " << at;
            }
        }
    }
    // The visitor stops the scan.
    std::size_t visits = 0;
    for_each_quad_candidate(filter, "io( io( io( io( io(", [&](std::size_t, std::uint32_t, std::span<const std::uint32_t>) {
        ++visits;
        return false;
    });
    EXPECT_EQ(visits, 1u);
}

TEST(TextScan, FirstAcceptedOccurrenceKeepsTheSetsRules) {
    const std::array<std::string_view, 2> patterns{"io(", "Select "};
    const PatternSet whole = make_pattern_set(patterns, PatternStart::WholeWord);
    const PatternSet any_case = make_any_case_pattern_set(patterns);
    const auto anything = [](std::size_t) { return true; };
    const std::string_view text = "ratio( x.io( io( SELECT select ";
    // "io(" inside "ratio(" is no whole word; then the dotted one is refused.
    EXPECT_EQ(first_accepted_occurrence(whole, 0, text, 0, anything), 9u);
    EXPECT_EQ(first_accepted_occurrence(whole, 0, text, 0, [&](std::size_t at) { return text[at - 1] != '.'; }), 13u);
    EXPECT_EQ(first_accepted_occurrence(whole, 0, text, 14, anything), npos);
    EXPECT_EQ(first_accepted_occurrence(whole, 1, text, 0, anything), npos);  // the case counts
    EXPECT_EQ(first_accepted_occurrence(any_case, 1, text, 0, anything), 17u);
    EXPECT_EQ(first_accepted_occurrence(any_case, 1, text, 18, anything), 24u);
    EXPECT_EQ(first_accepted_occurrence(any_case, 0, text, 0, anything), 3u);  // anywhere
    // Only one letter case of the first byte in the text.
    EXPECT_EQ(first_accepted_occurrence(any_case, 1, "SELECT x SELECT ", 1, anything), 9u);
    EXPECT_EQ(first_accepted_occurrence(any_case, 1, "select x select", 1, anything), npos);  // no blank after
}

TEST(TextScan, EmptyPatternSet) {
    const PatternSet set = make_pattern_set({});
    EXPECT_TRUE(first_occurrences(set, "anything").empty());
    EXPECT_TRUE(all_occurrences(set, "anything").empty());
}

TEST(TextScan, ForwardSearch) {
    const std::string_view text = "a=b = c\\\"d\\\\\"e";
    ForwardSearch equals = forward_byte_search(text, "=");
    EXPECT_EQ(find_forward(equals, 0), 1u);
    EXPECT_EQ(find_forward(equals, 1), 1u);
    EXPECT_EQ(find_forward(equals, 2), 4u);
    EXPECT_EQ(find_forward(equals, 5), npos);
    EXPECT_EQ(find_forward(equals, 99), npos);
    EXPECT_EQ(find_forward(equals, 0), 1u);  // moving back asks afresh
    // An odd run of backslashes escapes the quote, an even run does not.
    ForwardSearch quote = forward_byte_search(text, "\"", true);
    EXPECT_EQ(find_forward(quote, 0), 12u);
    ForwardSearch any_quote = forward_byte_search(text, "\"'`");
    EXPECT_EQ(find_forward(any_quote, 0), 8u);
}

TEST(TextScan, AnyCasePatternSetAgreesWithSearchingLowerCasedText) {
    // Bytes that differ from a pattern byte only in bit 0x20 but are no
    // letters ("@" and "`", "[" and "{", "_" and DEL) must not match.
    const std::array<std::string_view, 5> patterns{"select ", "Insert Into", "a_b", "[x", "@q"};
    const PatternSet set = make_any_case_pattern_set(patterns);
    const std::string_view texts[] = {
        "SELECT * FROM t",
        "sElEcT x",
        "selec t",
        "-- INSERT INTO t VALUES (1)  and a much longer tail past sixteen bytes",
        "A_B and a\x7F" "b and {x and `q past the sixteen-byte block scan",
        "{X `Q",
        "[X @Q",
        "no sql here at all, only prose that runs on for a while",
        "",
    };
    for (const std::string_view text : texts) {
        const std::string lower = ascii_lower(text);
        const std::vector<std::size_t> firsts = first_occurrences(set, text);
        bool any = false;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const std::size_t expected = lower.find(ascii_lower(patterns[i]));
            EXPECT_EQ(firsts[i], expected) << text << " / " << patterns[i];
            any = any || expected != npos;
        }
        EXPECT_EQ(any_occurs(set, text), any) << text;
    }
}

TEST(TextScan, QuoteReaderAgreesWithReadingEachLiteral) {
    // Asked from every offset in turn (as a scan of many markers does), the
    // remembered reader must give the literal a fresh read from that offset
    // gives: escaped quotes, unclosed literals and other quotes included.
    const std::string_view texts[] = {
        "a 'b' \"c\" `d`",
        "x = 'it\\'s' + \"q\\\\\" y",
        "'unclosed \"inner\" tail",
        "\"a'b\" 'c\"d' ``",
        "no quotes at all",
        "",
    };
    for (const std::string_view text : texts) {
        QuoteReader reader = quote_reader(text);
        for (std::size_t from = 0; from <= text.size(); ++from) {
            const auto remembered = literal_from(reader, from);
            const auto fresh =
                first_quoted_literal_from(text, from, Quotes::DoubleSingleBacktick, Escapes::BackslashSkips);
            ASSERT_EQ(remembered.has_value(), fresh.has_value()) << text << " @" << from;
            if (fresh) { EXPECT_EQ(remembered->body, fresh->body) << text << " @" << from; }
        }
    }
    // Only the quote bytes given open literals.
    QuoteReader doubles = quote_reader("'a' \"b\"", "\"");
    const auto literal = literal_from(doubles, 0);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->open, 4u);
    EXPECT_EQ(literal->body, "b");
}

}  // namespace
}  // namespace tarnwick
