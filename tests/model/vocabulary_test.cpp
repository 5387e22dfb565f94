/*
 * Checks the name tables for node kinds, edge categories and cell types, the ordered list of flow
 * edge categories, and the confidence helpers.
 */
#include "model/vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tarnwick {
namespace {

TEST(Vocabulary, NodeKindNamesAndUnknowns) {
    EXPECT_EQ(node_kind_name(1), "MODULE");
    EXPECT_EQ(node_kind_name(44), "DOC_SPACE");
    EXPECT_EQ(node_kind_name(9), "ENDPOINT");
    // Zero, one past the last kind and the largest value all fall back to UNKNOWN, so a lookup
    // never indexes outside the table.
    for (std::uint32_t n : {0u, 45u, std::numeric_limits<std::uint32_t>::max()})
        EXPECT_EQ(node_kind_name(n), "UNKNOWN") << n;
}

TEST(Vocabulary, EdgeCategoryNamesAndUnknowns) {
    EXPECT_EQ(edge_category_name(32), "IMPLEMENTS");
    EXPECT_EQ(edge_category_name(4), "CALLS");
    EXPECT_EQ(edge_category_name(0), "UNKNOWN");
    EXPECT_EQ(edge_category_name(33), "UNKNOWN");
}

TEST(Vocabulary, TablesAreNumberedWithoutGaps) {
    struct Case { std::span<const VocabularyRow> table; std::size_t size; std::string_view last; };
    for (const Case& c : {Case{node_kind_table(), 44, "DOC_SPACE"},
                          Case{edge_category_table(), 32, "IMPLEMENTS"},
                          Case{cell_type_table(), 16, "IMPORTS"}}) {
        ASSERT_EQ(c.table.size(), c.size);
        // Row i holds number i+1, so numbering starts at one and number n sits at index n-1.
        for (std::size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(c.table[i].number, i + 1);
        EXPECT_EQ(c.table.back().name, c.last);
    }
}

TEST(Vocabulary, FlowCategoriesInFixedOrder) {
    auto flow = flow_edge_categories();
    // The flow list holds 24 of the 32 categories, starting with CALLS.
    ASSERT_EQ(flow.size(), 24u);
    EXPECT_EQ(flow.front(), edge_category::CALLS);
    EXPECT_EQ(flow[9], edge_category::HANDLED_BY);
    EXPECT_EQ(flow.back(), edge_category::DEFINES_CONFIG);
}

TEST(Vocabulary, ConfidenceNamesAndWeaker) {
    EXPECT_EQ(confidence_name(Confidence::Strong), "strong");
    EXPECT_EQ(confidence_name(Confidence::Medium), "medium");
    EXPECT_EQ(confidence_name(Confidence::Weak), "weak");
    // weaker returns the lower of the two levels, whichever argument it is passed in.
    EXPECT_EQ(weaker(Confidence::Strong, Confidence::Weak), Confidence::Weak);
    EXPECT_EQ(weaker(Confidence::Medium, Confidence::Strong), Confidence::Medium);
}

}  // namespace
}  // namespace tarnwick
