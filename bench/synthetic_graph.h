// A synthetic MergedGraph for timing queries and renderings at scale: two
// repository graphs, FUNCTION nodes "m::f<i>" (every 1000th named
// "m::test_<i>") spread over files of 50 nodes each, a CALLS spine
// 1 -> 2 -> ... that keeps everything reachable, and random edges of a few
// flow categories, every tenth edge a cross edge. Same seed, same graph.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <utility>

#include "model/repo_graph.h"

namespace tarnwick::bench {

inline MergedGraph synthetic_graph(std::size_t node_count, std::size_t edge_count, std::uint64_t seed = 7) {
    MergedGraph m;
    m.graphs.resize(2);
    m.graphs[0].repo = 1;
    m.graphs[1].repo = 2;
    std::mt19937_64 rng(seed);
    const EdgeCategory cats[] = {edge_category::CALLS,    edge_category::HTTP_CALLS,  edge_category::USES,
                                 edge_category::CONTAINS, edge_category::QUEUE_FLOWS, edge_category::TESTS};
    for (std::size_t i = 0; i < node_count; ++i) {
        RepoGraph& g = m.graphs[i % 2];
        const NodeId id = i + 1;
        const std::string name = (i % 1000 == 0 ? "test_" : "f") + std::to_string(i);
        const std::string file = "src/mod" + std::to_string(i / 50) + ".py";
        const unsigned row = static_cast<unsigned>(i % 50) * 10;
        Node node{id, g.repo, Confidence::Strong, {}};
        node.cells.push_back(json_cell(cell_type::POSITION, "{\"file\":\"" + file + "\",\"start_line\":" +
                                                                std::to_string(row) + ",\"end_line\":" +
                                                                std::to_string(row + 9) + "}"));
        g.nodes.push_back(std::move(node));
        g.nav.names[id] = name;
        g.nav.qnames[id] = "m::" + name;
        g.nav.kinds[id] = node_kind::FUNCTION;
    }
    if (node_count == 0) return m;
    std::uniform_int_distribution<NodeId> pick(1, node_count);
    for (std::size_t e = 0; e < edge_count; ++e) {
        const bool spine = e % 2 == 0 && e / 2 + 2 <= node_count;
        const NodeId from = spine ? e / 2 + 1 : pick(rng);
        const NodeId to = spine ? e / 2 + 2 : pick(rng);
        const Edge edge{from, to, spine ? edge_category::CALLS : cats[e % 6], Confidence::Strong};
        if (e % 10 == 9) {
            m.cross_edges.push_back(edge);
        } else {
            m.graphs[from % 2].edges.push_back(edge);
        }
    }
    return m;
}

}  // namespace tarnwick::bench
