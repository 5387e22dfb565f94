/*
 * Checks the text-scanning helpers that the extractors share: positional substring lookup,
 * quoted-literal reading under quote and escape options, LiteralRule bounds, bracket matching, a
 * memoised walk over bracketed calls, multi-pattern search, the OutputBuilder and a forward byte
 * search. The pattern-set tests compare every result with a reference built from repeated
 * std::string_view::find. Both hand-picked texts and seeded pseudo-random texts long enough for
 * the block scan are used.
 */
#include "extractors/scan_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// find_from gives npos once from lies past the end, yet an empty pattern is found at from == size
// (6). starts_at is false whenever the pattern would reach past the text, even an empty one at 7.
TEST(ExtractorScan, FindFromAndStartsAt) {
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

// Each row gives a text, a start, a quote set, an escape mode and the expected body or nullopt.
// With Escapes::None a backslash is an ordinary byte, so 'a\'b' closes at the second quote with
// body a\. With BackslashSkips the byte after a backslash is skipped, so an escape before the last
// quote or at the end leaves the literal unclosed.
TEST(ExtractorScan, QuotedLiteralAt) {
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
            // end is one past the closing quote: for 'abc' at 0 the body has 3 bytes, so end is 0
            // + 3 + 2 = 5.
            EXPECT_EQ(literal->end, c.pos + literal->body.size() + 2) << c.text;
        }
    }
}

TEST(ExtractorScan, FirstQuotedLiteralFrom) {
    // The first opener is the backtick before b. Its escaped backtick is skipped, so the body runs
    // to the backtick after c.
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

TEST(ExtractorScan, LiteralRules) {
    // plain keeps the defaults: any white space, newlines too, before the quote, and a body of 1
    // to 128 bytes. Each other rule changes one field.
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
    // Here the first f( is followed by a literal, so its body a is returned and the later f('b')
    // is never read.
    EXPECT_EQ(literal_after_first("g f('a') f('b')", "f(", plain), "a");
    EXPECT_EQ(literal_after_first("f(", "f(", plain), std::nullopt);  // text ends after the pattern
    EXPECT_EQ(literal_after_first("none", "f(", plain), std::nullopt);
}

// The reference: one std::string_view::find per pattern, restarting after
// each match, as the extractors' rules are written.
std::vector<std::vector<std::size_t>> occurrences_by_find(std::span<const std::string_view> patterns,
                                                          std::string_view text) {
    // Empty patterns get no occurrences, and each pattern, duplicates included, gets its own list
    // in input order.
    std::vector<std::vector<std::size_t>> all;
    for (const std::string_view pattern : patterns) {
        std::vector<std::size_t> found;
        if (!pattern.empty()) {
            // The search restarts after the whole match, so overlaps are not counted: "aa" in
            // "aaaaa" gives 0 and 2, not 1 or 3.
            for (std::size_t at = text.find(pattern); at != npos; at = text.find(pattern, at + pattern.size())) {
                found.push_back(at);
            }
        }
        all.push_back(found);
    }
    return all;
}

// matching_close takes the position of the opening bracket plus the opener and closer sets. Only
// listed brackets change the depth. Text in ', " or ` quotes is skipped, with a backslash skipping
// the next byte. An unclosed bracket or string gives npos.
TEST(ExtractorScan, MatchingClose) {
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
    for (const Case& c : cases) EXPECT_EQ(matching_close(c.text, 0, c.openers, c.closers), c.close) << c.text;
    // A start at the text's size or at npos gives npos.
    EXPECT_EQ(matching_close("()", 2, "(", ")"), npos);
    EXPECT_EQ(matching_close("()", npos, "(", ")"), npos);
}

TEST(ExtractorScan, RememberedClosesAgreeWithFreshScans) {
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
        // Each callback gets the pattern's position, the "(" position and the close the walk
        // worked out. "f(" is two bytes, so the bracket sits at at + 1.
        for_each_bracketed_call(text, "f(", "([{", ")]}", [&](std::size_t at, std::size_t open, std::size_t close) {
            EXPECT_EQ(open, at + 1);
            remembered.push_back(close);
            fresh.push_back(matching_close(text, open, "([{", ")]}"));
            // Returning open + 1, just inside the bracket, lets the walk go on to calls nested
            // inside this one.
            return open + 1;
        });
        EXPECT_EQ(remembered, fresh) << text;
        // Every text holds at least one f(, so an empty list means the walk never called back.
        EXPECT_FALSE(remembered.empty()) << text;
    }
}

TEST(ExtractorScan, PatternSetAgreesWithRepeatedFind) {
    // The list mixes a duplicate, an empty pattern, a one-byte pattern, patterns that overlap one
    // another and one with non-ASCII bytes. Results are indexed by position in this list.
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
        // first_occurrences gives one entry per pattern index, npos when absent. occurs(firsts, i)
        // must agree with whether the reference found pattern i.
        const auto firsts = first_occurrences(set, text);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            EXPECT_EQ(firsts[i], expected[i].empty() ? npos : expected[i].front()) << text << " #" << i;
            EXPECT_EQ(occurs(firsts, i), !expected[i].empty());
        }
    }
}

// Long texts take the sixteen-at-a-time scan; matches straddling its block
// edges, at the very end and overlapping each other must all be found.
TEST(ExtractorScan, PatternSetOnLongTexts) {
    const std::string_view pieces[] = {".emit(", "x", "  ", ".e", "emit", "((", "publish(", "\xC3\xA9", "a.on(",
                                       "o", "on", "\n", "Subject.next(", "dispatchEvent("};
    // The x\xC3 pattern only matches where the piece x is followed by the two-byte piece, so
    // matches crossing piece joins are covered.
    const std::array<std::string_view, 8> few{".emit(", ".on(", "publish(", "o", "Subject.next(", "((", "x\xC3",
                                              "dispatchEvent("};
    // More distinct two-byte prefixes than the block scan takes.
    std::vector<std::string> many_storage;
    // One "?mi" and one "?n" pattern per letter give 52 distinct two-byte prefixes, and .emit( and
    // (( add two more.
    for (char a = 'a'; a <= 'z'; ++a) {
        many_storage.push_back(std::string{a, 'm', 'i'});
        many_storage.push_back(std::string{a, 'n'});
    }
    many_storage.push_back(".emit(");
    many_storage.push_back("((");
    // The views are taken only after every push_back, since a growing vector may move its strings
    // and leave earlier views dangling.
    std::vector<std::string_view> many(many_storage.begin(), many_storage.end());

    std::uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        std::string text;
        // Lengths grow from 16 to 16 + 19 * 97 = 1859 bytes; the last piece added may carry the
        // text past length.
        const std::size_t length = 16 + static_cast<std::size_t>(round) * 97;
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        // Each text is checked against both sets, the one with few prefixes and the one with many.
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

TEST(ExtractorScan, EmptyPatternSet) {
    const PatternSet set = make_pattern_set({});
    EXPECT_TRUE(first_occurrences(set, "anything").empty());
    EXPECT_TRUE(all_occurrences(set, "anything").empty());
}

TEST(ExtractorScan, OutputBuilder) {
    const RepoId repo = 77;
    const NodeId module = 5;
    // The builder keeps module and repo, and Confidence::Weak becomes the confidence of findings
    // and module edges.
    OutputBuilder builder = start_output(module, repo, Confidence::Weak);
    const auto first = add_finding(builder, "k1", node_kind::EVENT_EMITTER, "event_emit:", "click");
    ASSERT_TRUE(first);
    // add_finding dedupes by its key: a repeated k1 returns nullopt and adds nothing, even with a
    // different name.
    EXPECT_FALSE(add_finding(builder, "k1", node_kind::EVENT_EMITTER, "event_emit:", "other"));
    // A new key with the same qualified name: a second node with the same id.
    const auto second = add_finding(builder, "k2", node_kind::EVENT_EMITTER, "event_emit:", "click");
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    // The id comes from the repo, the kind and the prefix joined with the name, not from the key.
    EXPECT_EQ(*first, node_id("code", repo, node_kind::EVENT_EMITTER, "event_emit:click"));
    push_module_edge(builder, *first, edge_category::READS_CONFIG);
    // push_node_with sets its own confidence, and with a nullopt parent the node is left out of
    // parents.
    const NodeId loose = push_node_with(builder, node_kind::ROUTE, "r", "route:/r", Confidence::Strong, std::nullopt);

    const ExtractorOutput output = finish_output(std::move(builder));
    // Three nodes: the two findings sharing an id, then the route node.
    ASSERT_EQ(output.nodes.size(), 3u);
    EXPECT_EQ(output.nodes[0], (Node{*first, repo, Confidence::Weak, {}}));
    EXPECT_EQ(output.nodes[2], (Node{loose, repo, Confidence::Strong, {}}));
    ASSERT_EQ(output.edges.size(), 1u);
    EXPECT_EQ(output.edges[0], (Edge{module, *first, edge_category::READS_CONFIG, Confidence::Weak}));
    // The nav maps are keyed by id, so the two findings share one entry beside the route's, while
    // children lists the finding id once per add.
    EXPECT_EQ(output.nav.names.size(), 2u);
    EXPECT_EQ(output.nav.names.at(*first), "click");
    EXPECT_EQ(output.nav.qnames.at(*first), "event_emit:click");
    EXPECT_EQ(output.nav.kinds.at(*first), node_kind::EVENT_EMITTER);
    EXPECT_EQ(output.nav.parents.at(*first), module);
    EXPECT_EQ(output.nav.children.at(module), (std::vector<NodeId>{*first, *first}));
    EXPECT_FALSE(output.nav.parents.contains(loose));
}

TEST(ExtractorScan, ForwardByteSearch) {
    // The = bytes sit at 1 and 4, a quote at 8 follows one backslash, and a quote at 12 follows
    // two.
    const std::string_view text = "a=b = c\\\"d\\\\\"e";
    ForwardByteSearch equals = forward_byte_search(text, "=");
    EXPECT_EQ(find_forward(equals, 0), 1u);
    EXPECT_EQ(find_forward(equals, 1), 1u);
    EXPECT_EQ(find_forward(equals, 2), 4u);
    EXPECT_EQ(find_forward(equals, 5), npos);
    EXPECT_EQ(find_forward(equals, 99), npos);
    EXPECT_EQ(find_forward(equals, 0), 1u);  // moving back asks afresh
    // An odd run of backslashes escapes the quote, an even run does not.
    ForwardByteSearch quote = forward_byte_search(text, "\"", true);
    // With escape handling on, the quote at 8 is passed over and the one at 12 is found.
    EXPECT_EQ(find_forward(quote, 0), 12u);
    ForwardByteSearch any_quote = forward_byte_search(text, "\"'`");
    // Without the escape flag, any of the three quote bytes matches, so 8 is found.
    EXPECT_EQ(find_forward(any_quote, 0), 8u);
}

}  // namespace
}  // namespace tarnwick
