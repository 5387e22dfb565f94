/*
 * Tests the node lookups on merged graphs: search by name and by qualified name, the degree-based
 * choice among nodes with the same name, location and kind reports, outgoing neighbours, and cell
 * listings. Each test builds a MergedGraph with the fixture helpers add, link and edge, then
 * builds a GraphIndex with build_graph_index and passes both to the lookups. node_degree and
 * pick_highest_degree read only the index. The last test shows that an index still works after the
 * graph it was built from is gone.
 */
#include "queries/node_lookup.h"

#include <gtest/gtest.h>

#include "queries/graph_fixture.h"

namespace tarnwick {
namespace {

using namespace fixture;

TEST(NodeLookup, EmptyGraph) {
    const MergedGraph m;
    const GraphIndex index = build_graph_index(m);
    EXPECT_FALSE(find_node_by_name(m, index, "a"));
    EXPECT_FALSE(find_node_by_qname(m, index, "a"));
    EXPECT_TRUE(find_nodes_by_qname(m, "").empty());
    // An id the graph lacks still yields a record: an empty name, a qname spelled from the id,
    // kind UNKNOWN, and no file or line.
    const NodeLocation loc = locate_node(m, index, 42);
    EXPECT_EQ(loc.name, "");
    EXPECT_EQ(loc.qname, "(unknown:42)");
    EXPECT_EQ(loc.kind, "UNKNOWN");
    EXPECT_FALSE(loc.file);
    EXPECT_FALSE(loc.line);
    auto missing = find_node_by_qname_or_name(m, index, "Missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no node with qname/name `Missing`");
}

// Two nodes named save: id 5 with degree 3, id 9 with degree `degree_of_nine`.
MergedGraph two_saves(int degree_of_nine) {
    MergedGraph m;
    // Node 5 goes into both graphs, so its id appears twice in qname listings, while its degree
    // stays at the three calls of graph 0.
    m.graphs.resize(2);
    RepoGraph& g = m.graphs[0];
    add(g, 9, "save", "b::save", node_kind::FUNCTION);
    add(g, 5, "save", "a::save", node_kind::FUNCTION);
    add(g, 1, "x", "x", node_kind::FUNCTION);
    for (int i = 0; i < 3; ++i) link(g, 5, 1, edge_category::CALLS);
    // Each cross edge into node 9 adds one, so node 9's degree is degree_of_nine plus one for the
    // self-loop; with 4 that gives 5.
    for (int i = 0; i < degree_of_nine; ++i) m.cross_edges.push_back(edge(1, 9, edge_category::DEFINES));
    link(g, 9, 9, edge_category::CALLS);  // a self-loop counts once
    add(m.graphs[1], 5, "save", "a::save", node_kind::FUNCTION);
    return m;
}

TEST(NodeLookup, HighestDegreeThenSmallerId) {
    {
        const MergedGraph m = two_saves(4);
        const GraphIndex index = build_graph_index(m);
        // Four cross edges plus the self-loop give 5, which beats node 5's three calls, so the
        // name save resolves to 9.
        EXPECT_EQ(node_degree(index, 9), 5u);
        EXPECT_EQ(node_degree(index, 5), 3u);
        EXPECT_EQ(find_node_by_name(m, index, "save"), 9u);
    }
    {
        const MergedGraph m = two_saves(2);
        const GraphIndex index = build_graph_index(m);
        // With two cross edges node 9 reaches 3 and ties node 5, and the tie goes to the smaller
        // id, 5.
        EXPECT_EQ(find_node_by_name(m, index, "save"), 5u);
        const NodeId ids[] = {9, 5, 9};
        // Repeated ids in the candidate list change nothing: 9 and 5 still tie, and 5 wins.
        EXPECT_EQ(pick_highest_degree(index, ids), 5u);
    }
    const MergedGraph m = two_saves(0);
    const GraphIndex index = build_graph_index(m);
    // Names must match exactly, so a different case or a leading space finds nothing.
    EXPECT_FALSE(find_node_by_name(m, index, "Save"));
    EXPECT_FALSE(find_node_by_name(m, index, " save"));
    EXPECT_EQ(find_node_by_qname(m, index, "b::save"), 9u);
    const NodeId lone[] = {77};
    // A single candidate is returned as it is, even one the index does not hold.
    EXPECT_EQ(pick_highest_degree(index, lone), 77u);
    // An empty pattern lists every node of every graph, sorted by id, with the duplicate 5 kept.
    EXPECT_EQ(find_nodes_by_qname(m, ""), (std::vector<NodeId>{1, 5, 5, 9}));
    // Both a::save and b::save hold ::save, so the pattern need not be a whole qname.
    EXPECT_EQ(find_nodes_by_qname(m, "::save"), (std::vector<NodeId>{5, 5, 9}));
    EXPECT_EQ(*find_node_by_qname_or_name(m, index, "a::save"), 5u);
    // x is both the name and the qname of node 1.
    EXPECT_EQ(*find_node_by_qname_or_name(m, index, "x"), 1u);
}

TEST(NodeLookup, LocationComesFromTheFirstJsonPositionCell) {
    MergedGraph m;
    m.graphs.resize(2);
    add(m.graphs[1], 1, "f", "m::f", node_kind::FUNCTION);
    add(m.graphs[0], 1, "other", "m::other", node_kind::CLASS);
    // These cells belong to graph 0's node, which shares id 1 with node f of graph 1; the lookup
    // below reports graph 0's node, other.
    m.graphs[0].nodes[0].cells = {
        text_cell(cell_type::POSITION, R"({"file":"t.py","start_line":9})"),
        json_cell(cell_type::POSITION, R"({"file":"we\"ird.py","start_line":3,"end_line":4})"),
        json_cell(cell_type::POSITION, R"({"file":"b.py","start_line":7,"end_line":8})"),
    };
    // The text cell is skipped even though it holds a position, the first JSON cell wins over the
    // later one, and its escaped quote comes back decoded.
    const NodeLocation loc = locate_node(m, build_graph_index(m), 1);
    EXPECT_EQ(loc.name, "other");
    EXPECT_EQ(loc.kind, "CLASS");
    EXPECT_EQ(loc.file, "we\"ird.py");
    EXPECT_EQ(loc.line, 3);

    // A first payload without a line gives none, whatever follows.
    m.graphs[0].nodes[0].cells = {
        json_cell(cell_type::POSITION, R"({"file":"a.py"})"),
        json_cell(cell_type::POSITION, R"({"file":"b.py","start_line":7,"end_line":8})"),
    };
    const NodeLocation file_only = locate_node(m, build_graph_index(m), 1);
    EXPECT_EQ(file_only.file, "a.py");
    EXPECT_FALSE(file_only.line);

    // The query records print the stored row, also one beyond 32 bits.
    m.graphs[0].nodes[0].cells = {
        json_cell(cell_type::POSITION, R"({"file":"a.py","start_line":4294967296,"end_line":1})")};
    // 4294967296 is 2^32, so the stored line needs more than 32 bits; an end line below the start
    // does not stop the line from being reported.
    EXPECT_EQ(locate_node(m, build_graph_index(m), 1).line, 4294967296);
}

TEST(NodeLookup, NeighboursAndCells) {
    MergedGraph m;
    m.graphs.resize(1);
    add(m.graphs[0], 1, "a", "a", node_kind::FUNCTION, "a.py", 0, 1);
    m.graphs[0].nodes[0].cells.push_back(Cell{cell_type::VECTOR, BytesPayload{{1, 2}}});
    link(m.graphs[0], 1, 2, edge_category::CALLS);
    link(m.graphs[0], 2, 1, edge_category::CALLS);
    m.cross_edges = {edge(1, 2, edge_category::CALLS), edge(1, 3, edge_category::USES)};
    using Pairs = std::vector<std::pair<NodeId, EdgeCategory>>;
    // Only edges leaving node 1 are listed: the graph edge 1 to 2 and both cross edges, but not
    // the edge 2 to 1. Categories compare as raw numbers, with CALLS as 4 and USES as 5.
    EXPECT_EQ(neighbours(m, 1), (Pairs{{2, 4}, {2, 4}, {3, 5}}));
    EXPECT_TRUE(neighbours(m, 99).empty());
    const auto cells = node_cells(m, 1);
    ASSERT_EQ(cells.size(), 2u);
    // The POSITION cell comes from the file and rows passed to add, and it sits ahead of the
    // pushed VECTOR cell.
    EXPECT_EQ(cells[0].first, cell_type::POSITION);
    // A byte payload is listed with an empty string.
    EXPECT_EQ(cells[1], (std::pair<CellType, std::string>{cell_type::VECTOR, ""}));
    EXPECT_TRUE(node_cells(m, 99).empty());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(GraphIndex, OutlivesTheGraphItWasBuiltFrom) {
    using namespace fixture;
    MergedGraph m;
    m.graphs.resize(1);
    // The name, qname and path are too long for inline short-string storage, so the checks below
    // read text that the index keeps on its own.
    add(m.graphs[0], 1, "a_rather_long_name_beyond_inline", "pkg::module::a_rather_long_name_beyond_inline",
        node_kind::FUNCTION, "src/some/long/path/file.py", 4, 9);
    GraphIndex index;
    {
        const MergedGraph copy = m;
        // copy is destroyed at the closing brace, so every read below goes through the index
        // alone.
        index = build_graph_index(copy);
    }
    // find_dense maps id 1 to a dense position, and locate_dense turns that position into a view
    // of the stored strings.
    const LocatedView view = locate_dense(index, *find_dense(index, 1));
    EXPECT_EQ(view.name, "a_rather_long_name_beyond_inline");
    EXPECT_EQ(view.qname, "pkg::module::a_rather_long_name_beyond_inline");
    EXPECT_EQ(view.file, "src/some/long/path/file.py");
    EXPECT_EQ(view.line, 4);
    EXPECT_EQ(locate_node(m, index, 1).kind, "FUNCTION");
}

}  // namespace
}  // namespace tarnwick
