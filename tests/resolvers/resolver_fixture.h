// Hand-made repository graphs for the resolver tests: nodes with a kind, a
// qualified name, a confidence and cells, and edge lists compared in order or
// as sorted lists.
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/repo_graph.h"
#include "resolvers/resolver_index.h"

namespace tarnwick::resolver_fixture {

// The reference is valid until the next graph is added.
inline RepoGraph& add_graph(MergedGraph& merged, RepoId repo) {
    merged.graphs.emplace_back();
    merged.graphs.back().repo = repo;
    return merged.graphs.back();
}

// Registers the node in the graph's nav (kind, qualified name, short name)
// and appends its record.
inline NodeId put(RepoGraph& graph, NodeId id, NodeKind kind, const std::string& qname,
                  Confidence confidence = Confidence::Strong, std::vector<Cell> cells = {}) {
    graph.nodes.push_back(Node{id, graph.repo, confidence, std::move(cells)});
    graph.nav.kinds[id] = kind;
    graph.nav.qnames[id] = qname;
    graph.nav.names[id] = qname.substr(qname.rfind("::") == std::string::npos ? 0 : qname.rfind("::") + 2);
    return id;
}

inline Edge edge(NodeId from, NodeId to, EdgeCategory category, Confidence confidence = Confidence::Strong) {
    return Edge{from, to, category, confidence};
}

inline std::vector<Edge> sorted(std::vector<Edge> edges) {
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return std::tie(a.from, a.to, a.category, a.confidence) < std::tie(b.from, b.to, b.category, b.confidence);
    });
    return edges;
}

// The cross edges one resolver appends to a graph that starts without any.
template <typename Resolver>
std::vector<Edge> run(MergedGraph merged, Resolver resolver) {
    merged.cross_edges.clear();
    resolver(merged, nodes_by_kind(merged));
    return merged.cross_edges;
}

}  // namespace tarnwick::resolver_fixture
