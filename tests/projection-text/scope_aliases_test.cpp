/*
 * Checks scope aliases. build_scope_aliases counts names under each scope (the part before the
 * last '::') over every nav.qnames entry of every graph. It keeps scopes of at least ten bytes
 * that hold at least three names, and gives each an alias built from segment initials. Scopes are
 * served by scope_savings_key, bigger first and byte order on ties. Each takes the first free
 * candidate: the base, then the base plus the second character of the last segment, then the base
 * plus 2 up to 99, and the base again once all are taken. shorten_qname swaps the longest matching
 * scope for its alias.
 */
#include "projection-text/scope_aliases.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "graph_fixture.h"

namespace tarnwick {
namespace {

using testing::add_test_node;

// One graph holding `count` members under each scope.
RepoGraph graph_with_scopes(const std::vector<std::pair<std::string, int>>& scopes) {
    RepoGraph graph;
    NodeId id = 1;
    for (const auto& [scope, count] : scopes) {
        for (int i = 0; i < count; ++i) {
            // Members are named scope::m0, scope::m1 and so on, so the scope of each is exactly
            // the given string.
            add_test_node(graph, id++, scope + "::m" + std::to_string(i), node_kind::FUNCTION);
        }
    }
    return graph;
}

std::vector<ScopeAlias> aliases_for(const std::vector<std::pair<std::string, int>>& scopes) {
    const RepoGraph graph = graph_with_scopes(scopes);
    const RepoGraph* graphs[] = {&graph};
    return build_scope_aliases(graphs);
}

TEST(ScopeAliases, AssignmentTable) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> scopes;
        std::vector<ScopeAlias> expected;  // in list order
    };
    // In the four-scope row, services::backend::images has the largest savings and takes the base
    // SBI. billing::invoices finds SBI taken and adds the 'n' of invoices. bx::in finds both SBI
    // and SBIn taken and gets SBI2, and bb::i gets SBI3. A one-segment base is the first two
    // characters with the second lowered. An initial 'é' is copied as its whole UTF-8 sequence,
    // not upper-cased.
    const Case cases[] = {
        {"nine bytes is too short however frequent", {{"abcdefghi", 50}}, {}},
        {"ten bytes and three names is enough", {{"abcdefghij", 3}}, {{"Ab", "abcdefghij"}}},
        {"two names are too few", {{"services::billing", 2}}, {}},
        {"one segment takes two initials", {{"xyzmodule1", 3}}, {{"Xy", "xyzmodule1"}}},
        {"upper-case second letter is lowered", {{"ABCDEFGHIJ", 3}}, {{"Ab", "ABCDEFGHIJ"}}},
        {"one-segment collision repeats the second character",
         {{"abcdefghij", 3}, {"abzzzzzzzz", 3}},
         {{"Ab", "abcdefghij"}, {"Abb", "abzzzzzzzz"}}},
        {"bigger savings win the plain initials, then the second letter, then numbers",
         {{"services::billing::invoices", 3},
          {"services::backend::images", 10},
          {"services::bx::in", 3},
          {"services::bb::i", 3}},
         {{"SBIn", "services::billing::invoices"},
          {"SBI", "services::backend::images"},
          {"SBI2", "services::bx::in"},
          {"SBI3", "services::bb::i"}}},
        {"empty segments add no initial; negative savings still qualify",
         {{"x::::::::y", 3}},
         {{"XY", "x::::::::y"}}},
        {"non-ASCII initials are copied whole",
         {{"\u00e9tat::billing", 3}, {"\u00e9cole1234", 3}},
         {{"\u00e9B", "\u00e9tat::billing"}, {"\u00e9c", "\u00e9cole1234"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aliases_for(c.scopes), c.expected) << c.what;
    }
}

TEST(ScopeAliases, SavingsKey) {
    // Only the first member is checked. images at 189 outranks invoices at 39, which is why it
    // takes SBI in the table above.
    EXPECT_EQ(scope_savings_key("services::billing", 5).first, 53);
    EXPECT_EQ(scope_savings_key("abcdefghij", 3).first, 9);
    EXPECT_EQ(scope_savings_key("services::backend::images", 10).first, 189);
    EXPECT_EQ(scope_savings_key("services::billing::invoices", 3).first, 39);
    EXPECT_EQ(scope_savings_key("x::::::::y", 3).first, 0);
    const std::string_view segments[] = {"", "alpha", "", "beta"};
    // Empty segments add no initial, so four segments give two letters.
    EXPECT_EQ(scope_alias_base(segments), "AB");
}

TEST(ScopeAliases, CountsEveryQnameEntryOfEveryGraph) {
    // Two names in one graph and one in another reach three together; an id
    // registered without being in the node list counts as well.
    RepoGraph first, second;
    add_test_node(first, 1, "app::services::a", node_kind::FUNCTION);
    first.nav.qnames[2] = "app::services::b";
    add_test_node(second, 3, "app::services::a", node_kind::FUNCTION);
    const RepoGraph* graphs[] = {&first, &second};
    // app::services is thirteen bytes and gathers three names across the two graphs, so it
    // qualifies as AS.
    EXPECT_EQ(build_scope_aliases(graphs),
              (std::vector<ScopeAlias>{{"AS", "app::services"}}));
}

TEST(ScopeAliases, ExhaustedNumbersShareTheBase) {
    std::vector<std::pair<std::string, int>> scopes;
    for (int i = 0; i < 101; ++i) {
        char name[32];
        // Names run from aaaa::b0000x to aaaa::b0100x: all the same length and name count.
        std::snprintf(name, sizeof name, "aaaa::b0%03dx", i);
        scopes.push_back({name, 3});
    }
    const auto aliases = aliases_for(scopes);
    ASSERT_EQ(aliases.size(), 101u);
    // Equal savings: handed out in byte order: b0000 gets AB, b0001 AB0 (the
    // second character of its last segment), b0002..b0099 AB2..AB99, and
    // b0100, with every candidate taken, the base again.
    EXPECT_EQ(aliases[0], (ScopeAlias{"AB", "aaaa::b0000x"}));
    EXPECT_EQ(aliases[1], (ScopeAlias{"AB0", "aaaa::b0001x"}));
    EXPECT_EQ(aliases[2], (ScopeAlias{"AB2", "aaaa::b0002x"}));
    EXPECT_EQ(aliases[99], (ScopeAlias{"AB99", "aaaa::b0099x"}));
    EXPECT_EQ(aliases[100], (ScopeAlias{"AB", "aaaa::b0100x"}));
}

TEST(ScopeAliases, ListIsLongestScopeFirstNotAssignmentOrder) {
    // abcdefghij has the most names, yet the longest scope leads the list; the two ten-byte scopes
    // follow.
    const auto aliases = aliases_for({{"abcdefghij", 30}, {"app::services::billing", 3}, {"abcdefghik", 3}});
    ASSERT_EQ(aliases.size(), 3u);
    EXPECT_EQ(aliases[0].scope, "app::services::billing");
    EXPECT_EQ(aliases[1], (ScopeAlias{"Ab", "abcdefghij"}));
    EXPECT_EQ(aliases[2], (ScopeAlias{"Abb", "abcdefghik"}));
}

TEST(ScopeAliases, ShortenTable) {
    const std::vector<ScopeAlias> aliases{
        {"SBI", "services::billing::invoices"},
        {"SB", "services::billing"},
        {"Ab", "abcdefghij"},
    };
    // A scope matches only when '::' or the end of the name follows it, and the longest match
    // wins. That gives SBI rather than SB for invoices names, and no match for billingx or
    // abcdefghijk.
    const std::pair<const char*, const char*> cases[] = {
        {"services::billing::invoices::render", "SBI::render"},
        {"services::billing::tax::rate", "SB::tax::rate"},
        {"services::billing", "SB"},
        {"services::billing::invoices", "SBI"},
        {"services::billingx::y", "services::billingx::y"},
        {"abcdefghijk::x", "abcdefghijk::x"},
        {"abcdefghij::k::x", "Ab::k::x"},
        {"abcdefghij::", "Ab::"},
        {"abcdefghij:x", "abcdefghij:x"},
        {"other::name", "other::name"},
        {"", ""},
    };
    for (const auto& [qname, expected] : cases) {
        EXPECT_EQ(shorten_qname(qname, aliases), expected) << qname;
    }
}

TEST(ScopeAliases, ShortenMatchesAtOverlappingSeparators) {
    // ":::" holds "::" at two places; the scope ending before the second one
    // applies because "::" follows it.
    const std::vector<ScopeAlias> aliases{{"Lp", "longprefix:"}};
    EXPECT_EQ(shorten_qname("longprefix:::x", aliases), "Lp::x");
}

}  // namespace
}  // namespace tarnwick
