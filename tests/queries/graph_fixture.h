// Small hand-built graphs for the query tests.
#pragma once

#include <optional>
#include <string>

#include "model/repo_graph.h"

namespace tarnwick::fixture {

inline std::string position_json(const std::string& file, unsigned start, unsigned end) {
    return "{\"file\":\"" + file + "\",\"start_line\":" + std::to_string(start) +
           ",\"end_line\":" + std::to_string(end) + "}";
}

// Adds a node with its nav entries and, when a file is given, a POSITION cell.
inline void add(RepoGraph& g, NodeId id, const std::string& name, const std::string& qname,
                NodeKind kind, std::optional<std::string> file = std::nullopt,
                unsigned start = 0, unsigned end = 0) {
    Node node{id, g.repo, Confidence::Strong, {}};
    if (file) node.cells.push_back(json_cell(cell_type::POSITION, position_json(*file, start, end)));
    g.nodes.push_back(std::move(node));
    g.nav.names[id] = name;
    g.nav.qnames[id] = qname;
    g.nav.kinds[id] = kind;
}

inline void link(RepoGraph& g, NodeId from, NodeId to, EdgeCategory category) {
    g.edges.push_back(Edge{from, to, category, Confidence::Strong});
}

inline Edge edge(NodeId from, NodeId to, EdgeCategory category) {
    return Edge{from, to, category, Confidence::Strong};
}

}  // namespace tarnwick::fixture
