/*
 * Checks how a node's source location is read. node_location uses only the first Json POSITION
 * cell and needs file, start_line and end_line from it. The helpers json_find_file, json_find_u32
 * and leading_digits scan the raw JSON text by key rather than parsing it. Each missing or
 * malformed piece gives no value rather than a partial one.
 */
#include "projection-text/location_text.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

Node node_with(std::vector<Cell> cells) { return Node{1, 1, Confidence::Strong, std::move(cells)}; }

TEST(LocationText, FindsStoredRowsAndFile) {
    auto loc = node_location(node_with({json_cell(cell_type::POSITION,
        R"({"file":"src/a.py","start_line":0,"end_line":4})")}));
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->file, "src/a.py");
    EXPECT_EQ(loc->start, 0u);
    EXPECT_EQ(loc->end, 4u);
}

TEST(LocationText, OnlyTheFirstPositionCellCounts) {
    auto node = node_with({
        text_cell(cell_type::POSITION, R"({"file":"t.py","start_line":1,"end_line":2})"),  // Text: skipped
        json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":1})"),
        json_cell(cell_type::POSITION, R"({"file":"b.py","start_line":1,"end_line":2})"),
    });
    // Text cells are skipped, but the first Json cell lacks end_line, so there is no location even
    // though a complete one follows.
    EXPECT_FALSE(node_location(node));
}

TEST(LocationText, NumberAndFileEdgeCases) {
    // The value must follow the colon directly; a space defeats the match.
    EXPECT_FALSE(json_find_u32(R"({"start_line": 3})", "start_line"));
    // Values past 32 bits give nothing; 4294967295 is the largest accepted.
    EXPECT_FALSE(json_find_u32(R"({"start_line":12345678901})", "start_line"));
    EXPECT_FALSE(json_find_u32(R"({"start_line":4294967296})", "start_line"));
    EXPECT_EQ(json_find_u32(R"({"start_line":4294967295})", "start_line"), 4294967295u);
    // Only leading digits are read, so '007x' gives 7.
    EXPECT_EQ(json_find_u32(R"({"start_line":007x})", "start_line"), 7u);
    // The file ends at the first quote, with no escape handling: an escaped quote cuts it short,
    // and backslashes come back as written.
    EXPECT_EQ(json_find_file(R"({"file":"a\"b.py"})"), std::optional<std::string_view>("a\\"));
    EXPECT_EQ(json_find_file(R"({"file":"a\\b.py"})"), std::optional<std::string_view>("a\\\\b.py"));
    EXPECT_EQ(leading_digits("12ab"), "12");
    EXPECT_EQ(leading_digits("-1"), "");
}

TEST(LocationText, MissingPiecesGiveNoValue) {
    EXPECT_FALSE(node_location(node_with({})));
    EXPECT_FALSE(node_location(node_with({text_cell(cell_type::CODE, R"({"file":"a.py"})")})));
    EXPECT_FALSE(json_find_file(R"({"path":"a.py"})"));
    EXPECT_FALSE(json_find_file(R"({"file": "a.py"})"));
    EXPECT_FALSE(json_find_file(R"({"file":"a.py)"));
    EXPECT_EQ(json_find_file(R"({"file":""})"), std::optional<std::string_view>(""));
    EXPECT_FALSE(json_find_u32(R"({"start_line":})", "start_line"));
    EXPECT_FALSE(json_find_u32(R"({"start_line":-1})", "start_line"));
    EXPECT_FALSE(json_find_u32(R"({"line":1})", "start_line"));
    // Leading zeros do not count against the range; only the value does.
    EXPECT_EQ(json_find_u32(R"({"start_line":00000000000000000012})", "start_line"), 12u);
    // Keys are found wherever they sit in the object.
    EXPECT_EQ(json_find_u32(R"({"end_line":5,"start_line":2})", "start_line"), 2u);
}

}  // namespace
}  // namespace tarnwick
