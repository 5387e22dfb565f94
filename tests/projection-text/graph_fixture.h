// Small hand-made graphs for the rendering tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/repo_graph.h"

namespace tarnwick::testing {

// Builds the JSON by plain concatenation without escaping the file, so a backslash pair in the
// file stays an escape sequence in the cell text.
inline std::string position_json(std::string_view file, std::uint32_t start, std::uint32_t end) {
    return "{\"file\":\"" + std::string(file) + "\",\"start_line\":" + std::to_string(start) +
           ",\"end_line\":" + std::to_string(end) + "}";
}

// Rows are stored as given. The dense text prints them unchanged; the prose text adds one to each.
inline Cell position_cell(std::string_view file, std::uint32_t start, std::uint32_t end) {
    return json_cell(cell_type::POSITION, position_json(file, start, end));
}

// Adds a node with an optional qualified name and kind to `graph`.
inline void add_test_node(RepoGraph& graph, NodeId id, std::optional<std::string> qname,
                          std::optional<NodeKind> kind, std::vector<Cell> cells = {},
                          Confidence confidence = Confidence::Strong) {
    // The node takes its repository from graph.repo at call time, so set repo before adding nodes.
    graph.nodes.push_back(Node{id, graph.repo, confidence, std::move(cells)});
    // Name and kind live in the nav maps keyed by id. A nullopt leaves no entry, and a repeated id
    // in one graph overwrites the earlier entry.
    if (qname) graph.nav.qnames[id] = *qname;
    if (kind) graph.nav.kinds[id] = *kind;
}

inline void add_test_edge(RepoGraph& graph, NodeId from, NodeId to, EdgeCategory category) {
    // Every edge made here is Strong.
    graph.edges.push_back(Edge{from, to, category, Confidence::Strong});
}

// The pointers stay valid only while `graphs` is alive and not resized.
inline std::vector<const RepoGraph*> borrow(const std::vector<RepoGraph>& graphs) {
    std::vector<const RepoGraph*> out;
    for (const RepoGraph& g : graphs) out.push_back(&g);
    return out;
}

// Two repository graphs: a billing service with a module, two functions, a
// route, a caller, a node without a name and edges of several categories;
// and a web client whose endpoint calls the route across graphs.
inline MergedGraph billing_sample() {
    MergedGraph merged;
    RepoGraph& api = merged.graphs.emplace_back();
    api.repo = 1;
    // Two code cells put this module under the dense :files rule; prose still shows its doc.
    add_test_node(api, 1, "svc::billing::api", node_kind::MODULE,
                  {text_cell(cell_type::CODE, "a"), position_cell("src/billing/api.py", 0, 40),
                   text_cell(cell_type::CODE, "b"), position_cell("setup.py", 1, 2),
                   text_cell(cell_type::DOC, "Billing API.")});
    add_test_node(api, 2, "svc::billing::api::charge", node_kind::FUNCTION,
                  {position_cell("src/billing/api.py", 3, 17),
                   text_cell(cell_type::DOC, "Charge a card.\nMore.")});
    add_test_node(api, 3, "svc::billing::api::refund", node_kind::FUNCTION,
                  {text_cell(cell_type::CODE, "def refund():\n    pass\n")}, Confidence::Medium);
    add_test_node(api, 4, "svc::billing::api::route", node_kind::ROUTE,
                  {text_cell(cell_type::ROUTE_METHOD, "POST")});
    add_test_node(api, 5, "main", node_kind::FUNCTION);
    // The node has no name: it counts for defaults but gets no dense section, and prose prints
    // 'FUNCTION ' with nothing after it.
    add_test_node(api, 6, std::nullopt, node_kind::FUNCTION);
    add_test_edge(api, 4, 2, edge_category::HANDLED_BY);
    add_test_edge(api, 5, 3, edge_category::CALLS);
    // The same edge twice still gives one topology line.
    add_test_edge(api, 5, 3, edge_category::CALLS);
    // No node has id 0xff, so the dense text shows an unresolved target.
    add_test_edge(api, 5, 0xff, edge_category::CALLS);
    // Imports are left out of the topology.
    add_test_edge(api, 2, 3, edge_category::IMPORTS);

    RepoGraph& web = merged.graphs.emplace_back();
    web.repo = 2;
    add_test_node(web, 10, "client::fetch_charge", node_kind::ENDPOINT,
                  {position_cell("web/client.ts", 5, 5)});
    merged.cross_edges.push_back({10, 4, edge_category::HTTP_CALLS, Confidence::Weak});
    // No graph holds id 99, so this edge gives no line.
    merged.cross_edges.push_back({99, 4, edge_category::CALLS, Confidence::Weak});
    return merged;
}

}  // namespace tarnwick::testing
