#include "model/position.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(PositionJson, WriterTemplateAndEscaping) {
    EXPECT_EQ(location_json("src/app.py", 0, 0), R"({"file":"src/app.py","start_line":0,"end_line":0})");
    EXPECT_EQ(location_json("src\\we\"ird.py", 3, 7),
              R"({"file":"src\\we\"ird.py","start_line":3,"end_line":7})");
    // A control character in a file name still gives valid JSON.
    EXPECT_EQ(location_json("a\tb", 1, 4294967295u),
              R"({"file":"a\tb","start_line":1,"end_line":4294967295})");
    EXPECT_EQ(file_location_json("a\"b.py"), R"({"file":"a\"b.py"})");
}

TEST(PositionJson, WrittenPathsReadBackAsThemselves) {
    const std::string paths[] = {"src/app.py", "we\"ird.py", "a\\b.py", "\\\"", "tab\there.py",
                                 "caf\xC3\xA9.py", ""};
    for (const std::string& path : paths) {
        const Cell cells[] = {json_cell(cell_type::POSITION, location_json(path, 4, 9))};
        const auto position = node_position(cells);
        ASSERT_TRUE(position) << path;
        EXPECT_EQ(position->file, path);
        EXPECT_EQ(position->start_line, 4u);
        EXPECT_EQ(position->end_line, 9u);
        const auto file_only = read_position_members(file_location_json(path));
        ASSERT_TRUE(file_only) << path;
        EXPECT_EQ(file_only->file, path);
        EXPECT_FALSE(file_only->start_line);
    }
}

TEST(PositionJson, ReadsTopLevelMembers) {
    const struct {
        const char* text;
        bool parses;
        std::optional<std::string> file;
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
        {R"({"file":"we\"ird.py","start_line":1})", true, "we\"ird.py", 1},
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
        // Near the form the writer gives, read as any JSON would be.
        {R"({"file":"a.py","start_line":3})", true, "a.py", 3},
        {R"({"file":"a.py","start_line":-3,"end_line":4})", true, "a.py", -3},
        {R"({"file":"a.py","start_line":123456789012345678,"end_line":4})", true, "a.py",
         123456789012345678},
        {R"({"file":"a.py","start_line":99999999999999999999,"end_line":4})", true, "a.py", std::nullopt},
        {R"({"file":"a.py","start_line":3,"end_line":4,"file":"b.py"})", true, "b.py", 3},
        {R"({"file":"a.py","start_line":3,"end_line":4} )", true, "a.py", 3},
        {"{\"file\":\"a\x7f.py\",\"start_line\":3,\"end_line\":4}", true, "a\x7f.py", 3},
        {R"({"file":"a.py","start_line":03,"end_line":4})", false, {}, {}},
        {R"({"file":"a.py","start_line":3,"end_line":4}})", false, {}, {}},
        {R"({"file":"a.py","start_line":3,"end_line":})", false, {}, {}},
    };
    for (const auto& c : cases) {
        const auto members = read_position_members(c.text);
        ASSERT_EQ(members.has_value(), c.parses) << c.text;
        if (!members) continue;
        EXPECT_EQ(members->file, c.file) << c.text;
        EXPECT_EQ(members->start_line, c.line) << c.text;
    }
}

TEST(PositionJson, EndLineIsReadLikeStartLine) {
    const auto members = read_position_members(R"({"end_line":7,"start_line":2,"end_line":8})");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->start_line, 2);
    EXPECT_EQ(members->end_line, 8);  // of a key given twice the last counts
    EXPECT_FALSE(read_position_members(R"({"end_line":"8"})")->end_line);
}

TEST(PositionJson, StoredRowsFitThirtyTwoBits) {
    EXPECT_EQ(stored_row(0), 0u);
    EXPECT_EQ(stored_row(4294967295), 4294967295u);
    EXPECT_FALSE(stored_row(4294967296));
    EXPECT_FALSE(stored_row(-1));
    EXPECT_FALSE(stored_row(std::nullopt));
}

Node node_with(std::vector<Cell> cells) { return Node{1, 1, Confidence::Strong, std::move(cells)}; }

TEST(NodePosition, OnlyTheFirstJsonPositionCellCounts) {
    const auto a = json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":1,"end_line":2})");
    const auto b = json_cell(cell_type::POSITION, R"({"file":"b.py","start_line":5,"end_line":6})");
    const auto no_end = json_cell(cell_type::POSITION, R"({"file":"c.py","start_line":1})");
    const auto text = text_cell(cell_type::POSITION, R"({"file":"t.py","start_line":1,"end_line":2})");
    const auto code = text_cell(cell_type::CODE, "x = 1");

    // Text payloads and other cell kinds are passed over.
    auto found = node_position(node_with({code, text, b, a}).cells);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, "b.py");
    EXPECT_EQ(found->start_line, 5u);
    EXPECT_EQ(found->end_line, 6u);
    // A first payload without a member leaves the node without a position:
    // the later, complete one is not tried.
    EXPECT_FALSE(node_position(node_with({no_end, a}).cells));
    const auto members = node_position_members(node_with({no_end, a}).cells);
    ASSERT_TRUE(members);
    EXPECT_EQ(members->file, "c.py");
    // The same for a first payload that is no JSON at all.
    EXPECT_FALSE(node_position_members(node_with({json_cell(cell_type::POSITION, "not json"), a}).cells));
    EXPECT_FALSE(node_position(node_with({}).cells));
    EXPECT_FALSE(node_position(node_with({text}).cells));
    const Node mixed = node_with({text, a, b});
    EXPECT_EQ(position_payload(mixed.cells), &std::get<JsonPayload>(mixed.cells[1].payload).json);
}

TEST(NodePosition, PlainFileIsTheFileTheReaderGives) {
    const auto plain = json_cell(cell_type::POSITION, R"({"file":"src/a b.py","start_line":1,"end_line":2})");
    const auto file_only = json_cell(cell_type::POSITION, R"({"file":"dir/c.py"})");
    const auto code = text_cell(cell_type::CODE, R"({"file":"code.py"})");
    const struct {
        std::vector<Cell> cells;
        std::optional<std::string> file;  // none: left to the reader
    } cases[] = {
        {{plain}, "src/a b.py"},
        {{code, file_only, plain}, "dir/c.py"},
        // Every other form of payload goes to the reader.
        {{json_cell(cell_type::POSITION, R"({"file":"a\"b.py","start_line":1,"end_line":2})")}, std::nullopt},
        {{json_cell(cell_type::POSITION, R"({"file":"a\u0041.py","start_line":1,"end_line":2})")}, std::nullopt},
        {{json_cell(cell_type::POSITION, "{\"file\":\"a\tb.py\",\"start_line\":1,\"end_line\":2}")}, std::nullopt},
        {{json_cell(cell_type::POSITION, "{\"file\":\"\xc3\xa9.py\",\"start_line\":1,\"end_line\":2}")}, std::nullopt},
        {{json_cell(cell_type::POSITION, R"({ "file":"a.py","start_line":1,"end_line":2})")}, std::nullopt},
        {{json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":1,"end_line":2,"file":"b.py"})")}, std::nullopt},
        {{json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":01,"end_line":2})")}, std::nullopt},
        {{json_cell(cell_type::POSITION, R"({"file":"a.py")")}, std::nullopt},
        {{text_cell(cell_type::POSITION, "main.tf:1-3"), plain}, std::nullopt},
        {{text_cell(cell_type::POSITION, "no range"), plain}, std::nullopt},
        {{code}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Node node = node_with(c.cells);
        const auto file = plain_position_file(node.cells);
        ASSERT_EQ(file.has_value(), c.file.has_value()) << c.cells.size();
        if (!file) continue;
        EXPECT_EQ(*file, *c.file);
        const auto members = node_position_members(node.cells);
        ASSERT_TRUE(members && members->file);
        EXPECT_EQ(*file, *members->file);
    }
}

TEST(NodePosition, PlainFileTestsEveryByteOfThePath) {
    // Every byte value at every place of a path long enough to be read in
    // words and a tail: only printable ASCII other than a quote or a
    // backslash leaves the payload plain.
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::string path = "src/pkg/module_a.py";
            path[at] = static_cast<char>(byte);
            const Node node = node_with(
                {json_cell(cell_type::POSITION, "{\"file\":\"" + path + "\",\"start_line\":1,\"end_line\":2}")});
            const bool plain = byte >= 0x20 && byte <= 0x7e && byte != '"' && byte != '\\';
            const auto file = plain_position_file(node.cells);
            ASSERT_EQ(file.has_value(), plain) << byte << " at " << at;
            if (file) { EXPECT_EQ(*file, path); }
        }
    }
}

TEST(PositionLineRange, ReadsPathAndOneBasedLines) {
    const struct {
        const char* text;
        std::optional<std::string> file;
        std::int64_t start = 0, end = 0;
    } cases[] = {
        {"main.tf:1-3", "main.tf", 0, 2},
        {"infra/net.tf:12-12", "infra/net.tf", 11, 11},
        {"c:/x:y.tf:4-5", "c:/x:y.tf", 3, 4},
        {"a.tf:4294967296-4294967296", "a.tf", 4294967295, 4294967295},
        // Not the form: no position.
        {"main.tf:0-3", std::nullopt},
        {"main.tf:3-2", std::nullopt},
        {"main.tf:01-3", std::nullopt},
        {"main.tf:1-3 ", std::nullopt},
        {"main.tf:1--3", std::nullopt},
        {"main.tf:1-", std::nullopt},
        {"main.tf:-3", std::nullopt},
        {"main.tf:13", std::nullopt},
        {":1-3", std::nullopt},
        {"main.tf", std::nullopt},
        {"main.tf:1-3:", std::nullopt},
        {"main.tf:1-99999999999999999999", std::nullopt},
        {R"({"file":"t.py","start_line":1,"end_line":2})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto members = read_line_range_position(c.text);
        ASSERT_EQ(members.has_value(), c.file.has_value()) << c.text;
        if (!members) continue;
        EXPECT_EQ(members->file, c.file) << c.text;
        EXPECT_EQ(members->start_line, c.start) << c.text;
        EXPECT_EQ(members->end_line, c.end) << c.text;
    }
}

TEST(NodePosition, LineRangeTextCountsWhenItComesFirst) {
    const auto json = json_cell(cell_type::POSITION, R"({"file":"b.py","start_line":5,"end_line":6})");
    const auto range = text_cell(cell_type::POSITION, "main.tf:3-7");
    const auto other_text = text_cell(cell_type::POSITION, "somewhere");
    const auto code = text_cell(cell_type::CODE, "a.tf:1-2");
    const struct {
        std::vector<Cell> cells;
        std::optional<std::string> file;
        std::uint32_t start = 0, end = 0;
    } cases[] = {
        {{code, range}, "main.tf", 2, 6},
        {{other_text, range, json}, "main.tf", 2, 6},
        {{json, range}, "b.py", 5, 6},
        {{code, other_text}, std::nullopt},
        {{code}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto position = node_position(node_with(c.cells).cells);
        ASSERT_EQ(position.has_value(), c.file.has_value()) << c.cells.size();
        if (!position) continue;
        EXPECT_EQ(position->file, *c.file);
        EXPECT_EQ(position->start_line, c.start);
        EXPECT_EQ(position->end_line, c.end);
    }
    // The stored cell is not rewritten: the first Json payload is still the Json one.
    const Node mixed = node_with({range, json});
    EXPECT_EQ(position_payload(mixed.cells), &std::get<JsonPayload>(mixed.cells[1].payload).json);
}

TEST(NodePosition, RowsOutsideThirtyTwoBitsGiveNoPosition) {
    EXPECT_FALSE(node_position(node_with({json_cell(cell_type::POSITION,
                                                    R"({"file":"a.py","start_line":4294967296,"end_line":1})")})
                                   .cells));
    EXPECT_FALSE(node_position(
        node_with({json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":1,"end_line":-1})")}).cells));
    // Blanks and other member orders are JSON like any other.
    const auto spaced = node_position(node_with({json_cell(
        cell_type::POSITION, R"({ "end_line" : 4, "file" : "a.py", "start_line" : 3 })")}).cells);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->start_line, 3u);
    EXPECT_EQ(spaced->end_line, 4u);
}

TEST(PositionJson, DeepNestingDoesNotRecurse) {
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    EXPECT_TRUE(read_position_members(deep));
    EXPECT_FALSE(read_position_members(std::string(200000, '[')));
}

}  // namespace
}  // namespace tarnwick
