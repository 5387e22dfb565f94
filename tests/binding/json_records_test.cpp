#include "binding/json_records.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(JsonRecords, EmptyGraph) {
    EXPECT_EQ(nodes_json(MergedGraph{}), "[]");
    EXPECT_EQ(edges_json(MergedGraph{}), "[]");
    EXPECT_EQ(file_nodes_json(FileParse{}), "[]");
}

TEST(JsonRecords, NodeRecordsWithAndWithoutLocation) {
    RepoGraph graph;
    graph.nodes.push_back(Node{7, 1, Confidence::Medium,
                               {json_cell(cell_type::POSITION,
                                          R"({"file":"src\\a.py","start_line":0,"end_line":4})")}});
    graph.nodes.push_back(Node{8, 1, Confidence::Weak,
                               {json_cell(cell_type::POSITION, R"({"file":"b.py","start_line":2})")}});
    graph.nodes.push_back(Node{9, 1, Confidence::Strong, {}});
    add_node(graph.nav, 7, "say \"hi\"", "a\\b", node_kind::FUNCTION, std::nullopt);
    add_node(graph.nav, 8, std::string("ctl\x01\n"), "q", node_kind::CLASS, std::nullopt);
    MergedGraph merged;
    merged.graphs.push_back(graph);
    merged.graphs.push_back(graph);  // one id in two graphs gives two records
    const std::string first =
        R"({"id":7,"kind":3,"name":"say \"hi\"","qname":"a\\b","confidence":"medium",)"
        R"("path":"src\\a.py","start_line":1,"end_line":5},)"
        R"({"id":8,"kind":2,"name":"ctl\u0001\n","qname":"q","confidence":"weak",)"
        R"("path":null,"start_line":null,"end_line":null},)"
        R"({"id":9,"kind":0,"name":"","qname":"","confidence":"strong",)"
        R"("path":null,"start_line":null,"end_line":null})";
    EXPECT_EQ(nodes_json(merged), "[" + first + "," + first + "]");
}

TEST(JsonRecords, EdgesThenCrossEdges) {
    MergedGraph merged;
    merged.graphs.resize(2);
    merged.graphs[0].edges.push_back(Edge{1, 2, 4, Confidence::Weak});
    merged.graphs[1].edges.push_back(Edge{3, 4, 1, Confidence::Strong});
    merged.cross_edges.push_back(Edge{18446744073709551615ull, 5, 10, Confidence::Medium});
    EXPECT_EQ(edges_json(merged),
              R"([{"from":1,"to":2,"category":4},{"from":3,"to":4,"category":1},)"
              R"({"from":18446744073709551615,"to":5,"category":10}])");
}

TEST(JsonRecords, ParsedFileRecordsHaveNoLocation) {
    FileParse parse;
    parse.nodes.push_back(Node{5, 1, Confidence::Strong,
                               {json_cell(cell_type::POSITION, R"({"file":"m.py","start_line":0,"end_line":0})")}});
    parse.nodes.push_back(Node{6, 1, Confidence::Medium, {}});
    add_node(parse.nav, 5, "m", "pkg::m", node_kind::MODULE, std::nullopt);
    EXPECT_EQ(file_nodes_json(parse),
              R"([{"id":5,"kind":1,"name":"m","qname":"pkg::m","confidence":"strong"},)"
              R"({"id":6,"kind":0,"name":"","qname":"","confidence":"medium"}])");
}

}  // namespace
}  // namespace tarnwick
