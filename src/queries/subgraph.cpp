#include "queries/subgraph.h"

#include <unordered_set>

namespace tarnwick {
namespace {

using IdSet = std::unordered_set<NodeId>;

bool kept(const IdSet& set, NodeId id) { return set.contains(id); }

template <class Map>
Map restrict_keys(const Map& source, const IdSet& set) {
    Map out;
    for (const auto& [id, value] : source)
        if (kept(set, id)) out.emplace(id, value);
    return out;
}

std::vector<Edge> restrict_edges(const std::vector<Edge>& edges, const IdSet& set) {
    std::vector<Edge> out;
    for (const Edge& e : edges)
        if (kept(set, e.from) && kept(set, e.to)) out.push_back(e);
    return out;
}

CodeNav restrict_nav(const CodeNav& nav, const IdSet& set) {
    CodeNav out;
    out.names = restrict_keys(nav.names, set);
    out.qnames = restrict_keys(nav.qnames, set);
    out.kinds = restrict_keys(nav.kinds, set);
    for (const auto& [id, parent] : nav.parents)
        if (kept(set, id) && kept(set, parent)) out.parents.emplace(id, parent);
    for (const auto& [parent, children] : nav.children) {
        if (!kept(set, parent)) continue;
        std::vector<NodeId> reduced;
        for (NodeId child : children)
            if (kept(set, child)) reduced.push_back(child);
        if (!reduced.empty()) out.children.emplace(parent, std::move(reduced));
    }
    return out;
}

RepoGraph restrict_graph(const RepoGraph& source, const IdSet& set) {
    RepoGraph out;
    for (const Node& node : source.nodes)
        if (kept(set, node.id)) out.nodes.push_back(node);
    out.edges = restrict_edges(source.edges, set);
    out.nav = restrict_nav(source.nav, set);
    out.repo = source.repo;
    return out;
}

}  // namespace

MergedGraph subgraph(const MergedGraph& graph, std::span<const NodeId> ids) {
    const IdSet set(ids.begin(), ids.end());
    MergedGraph out;
    out.graphs.reserve(graph.graphs.size());
    for (const RepoGraph& g : graph.graphs) out.graphs.push_back(restrict_graph(g, set));
    out.cross_edges = restrict_edges(graph.cross_edges, set);
    return out;
}

}  // namespace tarnwick
