/*
 * Checks the prose projection: one block for each node, in graph order and, within a graph, in
 * node-list order. Each block has a head line of upper-case kind, name and an optional bracketed
 * location, then up to three body lines indented four spaces, then a blank line. Locations print
 * stored rows plus one, so rows 0 to 40 read 1-41. The body comes from a Text doc cell, otherwise
 * from a Text code cell. A missing kind prints NODE, and a kind outside the table prints UNKNOWN.
 */
#include "projection-text/prose_text.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace tarnwick {
namespace {

using testing::add_test_node;
using testing::billing_sample;
using testing::position_cell;

TEST(ProseText, WholeSample) {
    // Edges and the route's method cell do not appear, and the module shows its doc rather than
    // its code cells.
    EXPECT_EQ(render_prose(billing_sample()),
              "MODULE svc::billing::api [src/billing/api.py:1-41]\n"
              "    Billing API.\n"
              "\n"
              "FUNCTION svc::billing::api::charge [src/billing/api.py:4-18]\n"
              "    Charge a card.\n"
              "    More.\n"
              "\n"
              "FUNCTION svc::billing::api::refund\n"
              "    def refund():\n"
              "        pass\n"
              "\n"
              "ROUTE svc::billing::api::route\n"
              "\n"
              "FUNCTION main\n"
              "\n"
              "FUNCTION \n"
              "\n"
              "ENDPOINT client::fetch_charge [web/client.ts:6-6]\n"
              "\n");
}

TEST(ProseText, EmptyGraphIsEmptyText) {
    // No nodes means no text at all, even when graphs are present.
    EXPECT_EQ(render_prose(MergedGraph{}), "");
    MergedGraph empty_graphs;
    empty_graphs.graphs.resize(2);
    EXPECT_EQ(render_prose(empty_graphs), "");
}

TEST(ProseText, HeadLineAndBodyTable) {
    struct Case {
        const char* what;
        std::optional<std::string> qname;
        std::optional<NodeKind> kind;
        std::vector<Cell> cells;
        std::string expected;
    };
    // The 'three' limit counts lines, not non-empty lines: of four doc lines, the two empty ones
    // and Summary are kept and Fourth is cut. Trimming removes tabs, no-break spaces, ideographic
    // spaces and carriage returns at line ends, while leading spaces stay.
    const Case cases[] = {
        {"no kind, no name, no cells", std::nullopt, std::nullopt, {}, "NODE \n\n"},
        {"no kind, no name, a location", std::nullopt, std::nullopt,
         {position_cell("src/a.py", 0, 4)}, "NODE  [src/a.py:1-5]\n\n"},
        {"kind outside the table", "x", 99, {}, "UNKNOWN x\n\n"},
        {"first Json position incomplete, later one ignored", "f", node_kind::FUNCTION,
         {text_cell(cell_type::POSITION, "ignored"),
          json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":1})"),
          position_cell("b.py", 1, 2)},
         "FUNCTION f\n\n"},
        {"largest row wraps like the stored 32-bit value", "f", node_kind::FUNCTION,
         {position_cell("a.py", 4294967295u, 4294967295u)}, "FUNCTION f [a.py:0-0]\n\n"},
        {"doc preferred over code", "f", node_kind::FUNCTION,
         {text_cell(cell_type::CODE, "code"), text_cell(cell_type::DOC, "doc")},
         "FUNCTION f\n    doc\n\n"},
        {"Json doc passed over for Text code", "f", node_kind::FUNCTION,
         {json_cell(cell_type::DOC, "\"json doc\""), text_cell(cell_type::CODE, "code")},
         "FUNCTION f\n    code\n\n"},
        {"Bytes and Json bodies never chosen", "f", node_kind::FUNCTION,
         {Cell{cell_type::DOC, BytesPayload{{65}}}, json_cell(cell_type::CODE, "{}")},
         "FUNCTION f\n\n"},
        {"empty lines count toward three", "f", node_kind::FUNCTION,
         {text_cell(cell_type::DOC, "\n\nSummary\nFourth")},
         "FUNCTION f\n    \n    \n    Summary\n\n"},
        {"trailing white space trimmed, indentation kept", "f", node_kind::FUNCTION,
         {text_cell(cell_type::CODE, "def f():  \t\n    return 1\u00a0\u3000\r\n")},
         "FUNCTION f\n    def f():\n        return 1\n\n"},
        {"empty body has no lines", "f", node_kind::FUNCTION,
         {text_cell(cell_type::DOC, "")}, "FUNCTION f\n\n"},
        {"a final newline adds no line", "f", node_kind::FUNCTION,
         {text_cell(cell_type::DOC, "one\n")}, "FUNCTION f\n    one\n\n"},
    };
    for (const Case& c : cases) {
        MergedGraph merged;
        add_test_node(merged.graphs.emplace_back(), 1, c.qname, c.kind, c.cells);
        EXPECT_EQ(render_prose(merged), c.expected) << c.what;
    }
}

TEST(ProseText, NodeInTwoGraphsShowsTwiceInGraphOrder) {
    MergedGraph merged;
    merged.graphs.resize(2);
    add_test_node(merged.graphs[0], 1, "shared", node_kind::CLASS);
    add_test_node(merged.graphs[0], 2, "zeta", node_kind::CLASS);
    add_test_node(merged.graphs[1], 1, "shared", node_kind::STRUCT);
    // Blocks follow graph order, not names, so zeta comes between the two shared blocks.
    EXPECT_EQ(render_prose(merged), "CLASS shared\n\nCLASS zeta\n\nSTRUCT shared\n\n");
}

// Names and paths cannot start a line of their own; body lines are shown
// as they are, indented.
TEST(ProseText, ControlCharactersAreEscaped) {
    MergedGraph merged;
    merged.graphs.resize(1);
    add_test_node(merged.graphs[0], 1, "a\nFUNCTION forged", node_kind::FUNCTION,
                  {position_cell("x\\r\\ny.py", 0, 1), text_cell(cell_type::CODE, "def a():\n\treturn '\x1b[2J'\r\n")});
    // The newline in the name shows as backslash-n on the head line. The body's tab and escape
    // byte stay raw, and the carriage return before the final newline is trimmed.
    EXPECT_EQ(render_prose(merged),
              "FUNCTION a\\nFUNCTION forged [x\\r\\ny.py:1-2]\n"
              "    def a():\n"
              "    \treturn '\x1b[2J'\n"
              "\n");
}

}  // namespace
}  // namespace tarnwick
