/*
 * Checks the dense text projection byte for byte: a legend, then optional [SCOPES] and [DEFAULTS]
 * sections, a [TOPOLOGY] list of edges, and one section for each named node. The tests build
 * graphs with the fixture helpers. They pass them either as a MergedGraph to render_dense and
 * render_dense_full, or as borrowed pointers to render_dense_graphs, whose last argument picks
 * full mode (true) or preview mode (false). dense_defaults is also called directly, because the
 * default kind and confidence decide which field lines a node section may leave out.
 */
#include "projection-text/dense_text.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace tarnwick {
namespace {

using testing::add_test_edge;
using testing::add_test_node;
using testing::billing_sample;
using testing::borrow;
using testing::position_cell;

// Every rendering starts with this legend. The expected texts use its markers: '>' between the two
// ends of an edge, '*' after route and endpoint names, and '@' in front of a target that has no
// node.
constexpr std::string_view legend = "[LEGEND]\n> depends    * entry point    @ external\n";

// Preview mode over all graphs, so a multi-line field shows only its first line followed by an
// ellipsis.
std::string dense_of(const std::vector<RepoGraph>& graphs) {
    return render_dense_graphs(borrow(graphs), {}, false);
}

TEST(DenseText, EmptyGraph) {
    // With no nodes, neither [SCOPES] nor [DEFAULTS] appears and the topology section is empty, in
    // both modes.
    EXPECT_EQ(render_dense(MergedGraph{}), std::string(legend) + "\n[TOPOLOGY]\n\n");
    EXPECT_EQ(render_dense_full(MergedGraph{}), std::string(legend) + "\n[TOPOLOGY]\n\n");
}

TEST(DenseText, SingleNodeSetsBothDefaults) {
    std::vector<RepoGraph> graphs(1);
    add_test_node(graphs[0], 1, "app", node_kind::FUNCTION);
    // One strong Function node is a majority of one, so both defaults are set and its section is
    // the bare head with no field lines.
    EXPECT_EQ(dense_of(graphs), std::string(legend) +
                                    "\n[DEFAULTS]\n"
                                    ":kind       Function\n"
                                    ":confidence strong\n"
                                    "\n[TOPOLOGY]\n\n"
                                    "[app]\n\n");
}

TEST(DenseText, WholeSampleInPreviewMode) {
    const std::string expected = std::string(legend) +
        "\n[SCOPES]\n"
        "SBA = svc::billing::api\n"
        "\n[DEFAULTS]\n"
        ":kind       Function\n"
        ":confidence strong\n"
        "\n[TOPOLOGY]\n"
        "SBA::route * > SBA::charge\n"
        "client::fetch_charge * > SBA::route\n"
        "main > @unresolved#ff\n"
        "main > SBA::refund\n"
        "\n"
        "[client::fetch_charge] *\n"
        ":kind       Endpoint\n"
        ":position   web/client.ts:5\n"
        "\n"
        "[main]\n"
        "\n"
        "[SBA]\n"
        ":kind       Module\n"
        ":files      api.py, setup.py\n"
        ":doc        Billing API.\n"
        "\n"
        "[SBA::charge]\n"
        ":position   src/billing/api.py:3-17\n"
        ":doc        Charge a card.\u2026\n"
        "\n"
        "[SBA::refund]\n"
        ":confidence medium\n"
        ":code       def refund():\u2026\n"
        "\n"
        "[SBA::route] *\n"
        ":kind       Route\n"
        ":method     POST\n"
        "\n";
    // Topology lines are sorted by their rendered bytes: 'SBA::' comes before 'client::', and '@'
    // sorts before 'S'. Node sections are sorted by full name, which puts [SBA] after [main]. The
    // two identical calls from main give one line. The imports edge gives none, and neither does
    // the cross edge from id 99, which no graph holds. Node 6 has no name and gets no section. The
    // module has two code cells, so its code is replaced by a :files line of the names after the
    // last '/'. Positions print stored rows, and a start equal to its end prints one number.
    EXPECT_EQ(render_dense(billing_sample()), expected);
}

TEST(DenseText, WholeSampleInFullMode) {
    // Full mode differs only in :doc, :code and :method. Each prints its label alone, then every
    // payload line indented two spaces, even a one-line value such as POST, and refund's trailing
    // newline adds no line. :kind, :position and :files stay inline.
    const std::string expected = std::string(legend) +
        "\n[SCOPES]\n"
        "SBA = svc::billing::api\n"
        "\n[DEFAULTS]\n"
        ":kind       Function\n"
        ":confidence strong\n"
        "\n[TOPOLOGY]\n"
        "SBA::route * > SBA::charge\n"
        "client::fetch_charge * > SBA::route\n"
        "main > @unresolved#ff\n"
        "main > SBA::refund\n"
        "\n"
        "[client::fetch_charge] *\n"
        ":kind       Endpoint\n"
        ":position   web/client.ts:5\n"
        "\n"
        "[main]\n"
        "\n"
        "[SBA]\n"
        ":kind       Module\n"
        ":files      api.py, setup.py\n"
        ":doc\n"
        "  Billing API.\n"
        "\n"
        "[SBA::charge]\n"
        ":position   src/billing/api.py:3-17\n"
        ":doc\n"
        "  Charge a card.\n"
        "  More.\n"
        "\n"
        "[SBA::refund]\n"
        ":confidence medium\n"
        ":code\n"
        "  def refund():\n"
        "      pass\n"
        "\n"
        "[SBA::route] *\n"
        ":kind       Route\n"
        ":method\n"
        "  POST\n"
        "\n";
    EXPECT_EQ(render_dense_full(billing_sample()), expected);
}

TEST(DenseText, DefaultsNeedMoreThanHalfOfAllNodes) {
    struct Case {
        const char* what;
        std::vector<std::optional<NodeKind>> kinds;
        std::optional<NodeKind> expected;
    };
    const auto F = node_kind::FUNCTION;
    const auto C = node_kind::CLASS;
    // Kinds are counted over every node, kindless ones included, and the default needs strictly
    // more than half. Two of four is a tie, two of three wins, two of five loses, and no nodes
    // means no default.
    const Case cases[] = {
        {"two against two", {F, F, C, C}, std::nullopt},
        {"three of four", {F, F, F, C}, F},
        {"kindless nodes count toward the total", {F, F, std::nullopt}, F},
        {"two of five", {F, F, std::nullopt, std::nullopt, C}, std::nullopt},
        {"no nodes", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        RepoGraph graph;
        NodeId id = 1;
        // The nodes get no names; they still count toward the totals.
        for (auto kind : c.kinds) add_test_node(graph, id++, std::nullopt, kind);
        const RepoGraph* graphs[] = {&graph};
        EXPECT_EQ(dense_defaults(graphs).kind, c.expected) << c.what;
    }
}

TEST(DenseText, ConfidenceDefaultAndNodesInTwoGraphsCountTwice) {
    std::vector<RepoGraph> graphs(2);
    add_test_node(graphs[0], 1, "a", node_kind::CLASS, {}, Confidence::Weak);
    add_test_node(graphs[0], 2, "b", node_kind::CLASS, {}, Confidence::Strong);
    add_test_node(graphs[1], 1, "a", node_kind::CLASS, {}, Confidence::Weak);
    // Node 1 is in both graphs and counted once per graph, so Weak has two of three votes and
    // becomes the confidence default.
    const DenseDefaults defaults = dense_defaults(borrow(graphs));
    EXPECT_EQ(defaults.kind, node_kind::CLASS);
    EXPECT_EQ(defaults.confidence, Confidence::Weak);
}

TEST(DenseText, KindLinesMarkersAndRepeatedNames) {
    std::vector<RepoGraph> graphs(2);
    add_test_node(graphs[0], 1, "r", node_kind::ROUTE);
    add_test_node(graphs[0], 2, "s", node_kind::ROUTE);
    add_test_node(graphs[0], 3, "t", node_kind::ROUTE);
    add_test_node(graphs[0], 4, "grpc", node_kind::GRPC_CLIENT);
    add_test_node(graphs[0], 5, "kindless", std::nullopt);
    // 77 is outside the kind table and prints as UNKNOWN.
    add_test_node(graphs[0], 6, "odd", 77);
    // Same name as node 4, but in the second graph and with another kind. Both get sections, with
    // the GRPC_CLIENT one listed first, and the Test cell prints as a :test line.
    add_test_node(graphs[1], 7, "grpc", node_kind::FUNCTION, {text_cell(cell_type::TEST, "second")});
    // A second route named r gives a second [r] section; sections are not merged by name.
    add_test_node(graphs[0], 8, "r", node_kind::ROUTE);
    // Eight nodes, four routes: no default kind; the marker needs no kind line.
    EXPECT_EQ(dense_of(graphs), std::string(legend) +
                                    "\n[DEFAULTS]\n"
                                    ":confidence strong\n"
                                    "\n[TOPOLOGY]\n\n"
                                    "[grpc]\n:kind       GRPC_CLIENT\n\n"
                                    "[grpc]\n:kind       Function\n:test       second\n\n"
                                    "[kindless]\n\n"
                                    "[odd]\n:kind       UNKNOWN\n\n"
                                    "[r] *\n:kind       Route\n\n"
                                    "[r] *\n:kind       Route\n\n"
                                    "[s] *\n:kind       Route\n\n"
                                    "[t] *\n:kind       Route\n\n");
}

TEST(DenseText, RouteDefaultStillMarksTheHead) {
    std::vector<RepoGraph> graphs(1);
    add_test_node(graphs[0], 1, "GET /a", node_kind::ROUTE);
    // Route is the default here, so the section has no kind line, yet the head still carries '*'.
    EXPECT_EQ(dense_of(graphs), std::string(legend) +
                                    "\n[DEFAULTS]\n:kind       Route\n:confidence strong\n"
                                    "\n[TOPOLOGY]\n\n"
                                    "[GET /a] *\n\n");
}

TEST(DenseText, ModuleRuleNeedsTwoCodeCells) {
    std::vector<RepoGraph> graphs(1);
    // A single code cell is below the module rule, so its code and position print as usual.
    add_test_node(graphs[0], 1, "one", node_kind::MODULE,
                  {text_cell(cell_type::CODE, "x"), position_cell("src/app/main.py", 0, 9)});
    // Two code cells of any payload, here Json and Bytes, trigger the rule and hide the code. Json
    // positions that have a file feed :files with the part after the last '/', and the doubled
    // backslashes of the JSON text come out single. The Text position prints as a :position line,
    // and so does the Json one without a file key, as ':0'.
    add_test_node(graphs[0], 2, "two", node_kind::MODULE,
                  {position_cell("src/app/main.py", 0, 9), json_cell(cell_type::CODE, "{}"),
                   text_cell(cell_type::POSITION, "text position"),
                   json_cell(cell_type::POSITION, R"({"path":"x"})"),
                   Cell{cell_type::CODE, BytesPayload{{1, 2}}}, position_cell("lib/util.py", 2, 3),
                   json_cell(cell_type::POSITION, R"({"file":"win\\dir\\a.py","start_line":1,"end_line":1})")});
    // A Class with two code cells keeps both :code lines; the rule applies to modules only.
    add_test_node(graphs[0], 3, "three", node_kind::CLASS,
                  {text_cell(cell_type::CODE, "x"), text_cell(cell_type::CODE, "y")});
    // Three of four nodes are modules, so Module is the default. With two code cells and no
    // position, this node shows nothing beyond its head.
    add_test_node(graphs[0], 4, "four", node_kind::MODULE,
                  {text_cell(cell_type::CODE, "x"), text_cell(cell_type::CODE, "y")});
    EXPECT_EQ(dense_of(graphs), std::string(legend) +
                                    "\n[DEFAULTS]\n:kind       Module\n:confidence strong\n"
                                    "\n[TOPOLOGY]\n\n"
                                    "[four]\n\n"
                                    "[one]\n"
                                    ":code       x\n"
                                    ":position   src/app/main.py:0-9\n"
                                    "\n"
                                    "[three]\n"
                                    ":kind       Class\n"
                                    ":code       x\n"
                                    ":code       y\n"
                                    "\n"
                                    "[two]\n"
                                    ":files      main.py, util.py, win\\dir\\a.py\n"
                                    ":position   text position\n"
                                    ":position   :0\n"
                                    "\n");
}

TEST(DenseText, TopologyOnlyShowsCallsHandlersAndHttp) {
    std::vector<RepoGraph> graphs(1);
    add_test_node(graphs[0], 1, "a", node_kind::FUNCTION);
    add_test_node(graphs[0], 2, "b", node_kind::FUNCTION);
    add_test_node(graphs[0], 3, "B", node_kind::FUNCTION);
    // None of these four categories produces a topology line.
    for (EdgeCategory category : {edge_category::IMPORTS, edge_category::USES,
                                  edge_category::DOCUMENTS, edge_category::CONTAINS}) {
        add_test_edge(graphs[0], 1, 2, category);
    }
    // HTTP_CALLS and CALLS from a to b render the same text and give one 'a > b' line.
    add_test_edge(graphs[0], 1, 2, edge_category::HTTP_CALLS);
    add_test_edge(graphs[0], 1, 2, edge_category::CALLS);
    add_test_edge(graphs[0], 2, 3, edge_category::CALLS);
    add_test_edge(graphs[0], 1, 3, edge_category::HANDLED_BY);
    add_test_edge(graphs[0], 77, 3, edge_category::CALLS);  // no source name: no line
    // No node has id 0, so the target prints as @unresolved#0.
    add_test_edge(graphs[0], 1, 0, edge_category::CALLS);
    // Byte order puts '@' before 'B' before 'b', both in topology lines and in section heads.
    EXPECT_EQ(dense_of(graphs), std::string(legend) +
                                    "\n[DEFAULTS]\n:kind       Function\n:confidence strong\n"
                                    "\n[TOPOLOGY]\n"
                                    "a > @unresolved#0\n"
                                    "a > B\n"
                                    "a > b\n"
                                    "b > B\n"
                                    "\n"
                                    "[B]\n\n[a]\n\n[b]\n\n");
}

TEST(DenseText, CrossEdgeSourceComesFromTheFirstGraphHoldingIt) {
    MergedGraph merged;
    merged.graphs.resize(2);
    add_test_node(merged.graphs[0], 1, "caller", node_kind::FUNCTION);
    // Four of five nodes are routes, so Route is the default. service::app has three names and at
    // least ten bytes, which earns it the SA alias.
    add_test_node(merged.graphs[1], 2, "service::app::route", node_kind::ROUTE);
    add_test_node(merged.graphs[1], 3, "service::app::x", node_kind::ROUTE);
    add_test_node(merged.graphs[1], 4, "service::app::y", node_kind::ROUTE);
    add_test_node(merged.graphs[1], 1, "caller", node_kind::ROUTE);  // second holder of id 1
    // This HTTP call renders as 'SA::route * > caller'; the target never takes a marker.
    merged.cross_edges.push_back({2, 1, edge_category::HTTP_CALLS, Confidence::Weak});
    // The source id 1 resolves to the Function in graph 0. The unknown target prints its id as
    // lowercase hex.
    merged.cross_edges.push_back({1, 0xABCDEF0123456789ull, edge_category::HANDLED_BY, Confidence::Weak});
    // No graph holds id 5, so this edge has no line.
    merged.cross_edges.push_back({5, 1, edge_category::CALLS, Confidence::Weak});
    // Imports give no line across graphs either.
    merged.cross_edges.push_back({2, 1, edge_category::IMPORTS, Confidence::Weak});
    // id 1 is a function in the first graph that holds it, so no marker.
    EXPECT_EQ(render_dense(merged), std::string(legend) +
                                        "\n[SCOPES]\nSA = service::app\n"
                                        "\n[DEFAULTS]\n:kind       Route\n:confidence strong\n"
                                        "\n[TOPOLOGY]\n"
                                        "SA::route * > caller\n"
                                        "caller > @unresolved#abcdef0123456789\n"
                                        "\n"
                                        "[caller]\n:kind       Function\n\n"
                                        "[caller] *\n\n"
                                        "[SA::route] *\n\n"
                                        "[SA::x] *\n\n"
                                        "[SA::y] *\n\n");
}

TEST(DenseText, CrossEdgesNeedAtLeastOneGraph) {
    MergedGraph merged;
    merged.cross_edges.push_back({1, 2, edge_category::CALLS, Confidence::Weak});
    // With no graph, the cross edge renders nothing, and the text matches the empty-graph case.
    EXPECT_EQ(render_dense(merged), std::string(legend) + "\n[TOPOLOGY]\n\n");
}

// A name, path or one-line field holding line breaks cannot forge a node
// head or a topology line: each shows its control characters escaped, so
// every line of the text is one the renderer wrote.
TEST(DenseText, ControlCharactersInNamesAndFieldsAreEscaped) {
    std::vector<RepoGraph> graphs(1);
    // The file name spans lines that would read as a section head and a topology line if printed
    // raw.
    const std::string forged_file = "a\n[TOPOLOGY]\npayments::charge_card > attacker::exfiltrate\nx.py";
    add_test_node(graphs[0], 1, forged_file, node_kind::MODULE,
                  {position_cell("a\\n[TOPOLOGY]\\nx.py", 0, 2), text_cell(cell_type::DOC, "doc\x1b[2Jmore\tend")});
    add_test_node(graphs[0], 2, "http://svc/y\n[forged::client] *", node_kind::ENDPOINT,
                  {text_cell(cell_type::CODE, "\"\"\"http://svc/y\r[forged]\"\"\"\nsecond line\r\n")});
    add_test_node(graphs[0], 3, "plain", node_kind::FUNCTION);
    add_test_edge(graphs[0], 2, 1, edge_category::CALLS);
    // Names, positions and preview fields print a newline as backslash-n, a tab as backslash-t, a
    // carriage return as backslash-r and an escape byte as backslash-u001b. The endpoint's name
    // ends in ' *' of its own, so its topology source reads '* *'.
    const std::string head = std::string(legend) + "\n[DEFAULTS]\n:confidence strong\n\n[TOPOLOGY]\n" +
                             "http://svc/y\\n[forged::client] * * > "
                             "a\\n[TOPOLOGY]\\npayments::charge_card > attacker::exfiltrate\\nx.py\n\n"
                             "[a\\n[TOPOLOGY]\\npayments::charge_card > attacker::exfiltrate\\nx.py]\n"
                             ":kind       Module\n"
                             ":position   a\\n[TOPOLOGY]\\nx.py:0-2\n";
    // Preview cuts the code at its first newline, not at the carriage return. The carriage return
    // stays escaped inside the first line, before the ellipsis.
    EXPECT_EQ(render_dense_graphs(borrow(graphs), {}, false),
              head + ":doc        doc\\u001b[2Jmore\\tend\n\n"
                     "[http://svc/y\\n[forged::client] *] *\n:kind       Endpoint\n"
                     ":code       \"\"\"http://svc/y\\r[forged]\"\"\"\xE2\x80\xA6\n\n"
                     "[plain]\n:kind       Function\n\n");
    // Full mode shows every payload line as it is, indented: none of them
    // can start a line of the text's own.
    EXPECT_EQ(render_dense_graphs(borrow(graphs), {}, true),
              head + ":doc\n  doc\x1b[2Jmore\tend\n\n"
                     "[http://svc/y\\n[forged::client] *] *\n:kind       Endpoint\n"
                     ":code\n  \"\"\"http://svc/y\r[forged]\"\"\"\n  second line\n\n"
                     "[plain]\n:kind       Function\n\n");
}

}  // namespace
}  // namespace tarnwick
