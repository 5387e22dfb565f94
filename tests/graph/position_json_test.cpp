/*
 * Checks read_position_members against a table of JSON texts, each giving whether the text parses
 * and which top-level "file" string and "start_line" integer come back. A value of the wrong type,
 * a non-integer number such as 3.0 or 1e2, or one outside int64 reads as absent, as do members
 * found only inside nested values. A second test feeds it very deep nesting.
 */
#include "graph/position_json.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(PositionJson, ReadsTopLevelMembers) {
    const struct {
        const char* text;
        bool parses;
        std::optional<std::string> file;
        // Absent when the member is missing or unusable. For example, 9223372036854775808 is one
        // past INT64_MAX and so gives nullopt, while 4294967296 (2^32) is kept whole.
        std::optional<std::int64_t> line;
    } cases[] = {
        {R"({"file":"a.py","start_line":3,"end_line":4})", true, "a.py", 3},
        {R"( { "file" : "a\\b\"c\u00e9\ud83d\ude00" , "start_line" : -9223372036854775808 } )", true,
         "a\\b\"c\xc3\xa9\xf0\x9f\x98\x80", INT64_MIN},
        {R"({"start_line":9223372036854775808})", true, std::nullopt, std::nullopt},
        {R"({"start_line":4294967296})", true, std::nullopt, 4294967296},
        {R"({"start_line":3.0,"file":7})", true, std::nullopt, std::nullopt},
        {R"({"start_line":1e2})", true, std::nullopt, std::nullopt},
        {R"({"file":"a","file":{"file":"x"}})", true, std::nullopt, std::nullopt},
        {R"({"n":{"file":"x","start_line":1},"file":"y"})", true, "y", std::nullopt},
        {R"({"n":[1,[2,{}],[]],"start_line":0})", true, std::nullopt, 0},
        {R"([1,2])", true, std::nullopt, std::nullopt},
        {R"("file")", true, std::nullopt, std::nullopt},
        {R"({"file":"a"} x)", false, {}, {}},
        {R"({"file":"a",})", false, {}, {}},
        {R"({"start_line":01})", false, {}, {}},
        {R"({"file":"a\x"})", false, {}, {}},
        {R"({"file":"\udc00"})", false, {}, {}},
        {R"({"file":"a")", false, {}, {}},
        {R"({"a":[1,2})", false, {}, {}},
        {"{\"file\":\"a\nb\"}", false, {}, {}},
        {"", false, {}, {}},
        {"nul", false, {}, {}},
    };
    for (const auto& c : cases) {
        const auto members = read_position_members(c.text);
        ASSERT_EQ(members.has_value(), c.parses) << c.text;
        // A refused text has no members to compare, so its expected fields are left empty.
        if (!members) continue;
        EXPECT_EQ(members->file, c.file) << c.text;
        EXPECT_EQ(members->start_line, c.line) << c.text;
    }
}

// 200000 nested arrays must parse without recursing once per level, and the same brackets left
// unclosed must be refused.
TEST(PositionJson, DeepNestingDoesNotRecurse) {
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    EXPECT_TRUE(read_position_members(deep));
    EXPECT_FALSE(read_position_members(std::string(200000, '[')));
}

}  // namespace
}  // namespace tarnwick
