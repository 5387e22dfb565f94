/*
 * Tests the text rendering of single cells. render_cell_line appends one labelled line per cell;
 * in full mode it writes a label line and then each payload line indented by two spaces.
 * one_line_preview keeps the first line of a payload, up to 120 characters, and adds an ellipsis
 * whenever something is dropped. The tables fix the label names, the 12-column label width,
 * POSITION JSON shown as path:start-end, byte payloads shown only by their size, and the handling
 * of line ends.
 */
#include "projection-text/cell_text.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace tarnwick {
namespace {

using testing::position_cell;

// Renders into a fresh string, so the result holds only this cell's lines.
std::string line_of(const Cell& cell, bool full) {
    std::string out;
    render_cell_line(out, cell, full);
    return out;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A payload of size bytes, each 0x7f; only the size appears in the output.
Cell bytes_cell(CellType kind, std::size_t size) {
    return Cell{kind, BytesPayload{Bytes(size, 0x7f)}};
}

TEST(CellText, LineTable) {
    const std::string a120 = repeat("a", 120);
    struct Case {
        const char* what;
        Cell cell;
        bool full;
        std::string expected;
    };
    const Case cases[] = {
        {"position range", position_cell("src/app.py", 3, 17), false, ":position   src/app.py:3-17\n"},
        {"position one row", position_cell("src/app.py", 5, 5), false, ":position   src/app.py:5\n"},
        {"position end before start", position_cell("src/app.py", 9, 4), false, ":position   src/app.py:9\n"},
        {"position in full mode stays one line", position_cell("src/app.py", 3, 17), true,
         ":position   src/app.py:3-17\n"},
        {"position path read as JSON: escapes undone",
         json_cell(cell_type::POSITION, R"({"file":"src\\app\".py","start_line":1,"end_line":2})"), false,
         ":position   src\\app\".py:1-2\n"},
        {"position without keys", json_cell(cell_type::POSITION, "{}"), false, ":position   :0\n"},
        {"position with a Text payload is an ordinary cell",
         text_cell(cell_type::POSITION, "line 4"), false, ":position   line 4\n"},
        {"doc of 200 characters", text_cell(cell_type::DOC, repeat("d", 200)), false,
         ":doc        " + repeat("d", 120) + "\u2026\n"},
        {"doc of exactly 120 characters", text_cell(cell_type::DOC, a120), false,
         ":doc        " + a120 + "\n"},
        {"two short lines", text_cell(cell_type::DOC, "first\nsecond"), false,
         ":doc        first\u2026\n"},
        {"one line and a trailing newline", text_cell(cell_type::DOC, "only\n"), false,
         ":doc        only\u2026\n"},
        {"CRLF first line loses its carriage return", text_cell(cell_type::DOC, "a\r\nb"), false,
         ":doc        a\u2026\n"},
        {"json payload preview", json_cell(cell_type::ENDPOINT_HIT, R"({"line":3})"), false,
         ":hit        {\"line\":3}\n"},
        {"empty code", text_cell(cell_type::CODE, ""), false, ":code       \n"},
        {"empty code in full mode", text_cell(cell_type::CODE, ""), true, ":code\n"},
        {"origin is labelled cell", text_cell(cell_type::ORIGIN, "x"), false, ":cell       x\n"},
        {"imports is labelled cell", text_cell(cell_type::IMPORTS, "x"), false, ":cell       x\n"},
        {"unknown type is labelled cell", text_cell(99, "x"), false, ":cell       x\n"},
        {"constraint fills the label column", text_cell(cell_type::CONSTRAINT, "x"), false,
         ":constraint x\n"},
        {"route method", text_cell(cell_type::ROUTE_METHOD, "GET"), false, ":method     GET\n"},
        {"bytes", bytes_cell(cell_type::VECTOR, 4096), false, ":vector     <4096 bytes>\n"},
        {"bytes in full mode", bytes_cell(cell_type::VECTOR, 4096), true, ":vector     <4096 bytes>\n"},
        {"bytes on a position cell", bytes_cell(cell_type::POSITION, 0), true, ":position   <0 bytes>\n"},
        {"full: empty middle line and final newline", text_cell(cell_type::CODE, "one\n\nthree\n"), true,
         ":code\n  one\n  \n  three\n"},
        {"full: Windows line ends", text_cell(cell_type::CODE, "a\r\nb\r\n"), true, ":code\n  a\n  b\n"},
        {"full: lone carriage return stays", text_cell(cell_type::CODE, "a\rb\r"), true, ":code\n  a\rb\r\n"},
        {"full: only a newline is one empty line", text_cell(cell_type::DOC, "\n"), true, ":doc\n  \n"},
        {"full: json payload", json_cell(cell_type::INTENT, "{\n}"), true, ":intent\n  {\n  }\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_of(c.cell, c.full), c.expected) << c.what;
    }
}

// The limit counts characters. 119 a's plus one multi-byte character make exactly 120, so that
// character is kept whole. A character that would be the 121st is dropped with none of its bytes.
// A lone newline leaves an empty first line, so only the ellipsis remains.
TEST(CellText, PreviewCutsAtCharactersNeverInsideOne) {
    struct Case {
        const char* what;
        std::string payload;
        std::string expected;
    };
    const std::string a119 = repeat("a", 119);
    const Case cases[] = {
        {"two-byte character is the 120th", a119 + "\u00e9" + repeat("b", 10), a119 + "\u00e9\u2026"},
        {"four-byte character is the 120th", a119 + "\U0001F600" + "z", a119 + "\U0001F600\u2026"},
        {"four-byte character is the 121st", a119 + "z\U0001F600", a119 + "z\u2026"},
        {"120 two-byte characters fit exactly", repeat("\u00e9", 120), repeat("\u00e9", 120)},
        {"121 three-byte characters", repeat("\u20ac", 121), repeat("\u20ac", 120) + "\u2026"},
        {"empty payload", "", ""},
        {"newline only", "\n", "\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one_line_preview(c.payload), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick
