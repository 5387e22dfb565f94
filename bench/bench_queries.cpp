// Times the indexed queries on a synthetic graph of 1,000,000 nodes and
// 1,000,000 edges: index building, activation, blast radius (no cap, large
// depth), the live-code set and the cross-stack trace.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "activation/activation.h"
#include "graph/blast_radius.h"
#include "graph/cross_stack.h"
#include "graph/graph_index.h"
#include "graph/signal_resolution.h"

using namespace tarnwick;

namespace {

MergedGraph synthetic_graph(std::size_t node_count, std::size_t edge_count) {
    MergedGraph m;
    m.graphs.resize(2);
    m.graphs[0].repo = 1;
    m.graphs[1].repo = 2;
    std::mt19937_64 rng(7);
    const EdgeCategory cats[] = {edge_category::CALLS, edge_category::HTTP_CALLS, edge_category::USES,
                                 edge_category::CONTAINS, edge_category::QUEUE_FLOWS, edge_category::TESTS};
    for (std::size_t i = 0; i < node_count; ++i) {
        Tarnwick& g = m.graphs[i % 2];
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
    std::uniform_int_distribution<NodeId> pick(1, node_count);
    for (std::size_t e = 0; e < edge_count; ++e) {
        // A spine 1 -> 2 -> ... keeps everything reachable; the rest is random.
        const NodeId from = e % 2 == 0 ? e / 2 + 1 : pick(rng);
        const NodeId to = e % 2 == 0 ? e / 2 + 2 : pick(rng);
        const Edge edge{from, to, e % 2 == 0 ? edge_category::CALLS : cats[e % 6], Confidence::Strong};
        if (e % 10 == 9) m.cross_edges.push_back(edge);
        else m.graphs[from % 2].edges.push_back(edge);
    }
    return m;
}

template <class F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 1000000;
    std::printf("building synthetic graph: %zu nodes, %zu edges\n", n, n);
    const MergedGraph graph = synthetic_graph(n, n);
    GraphIndex index;
    std::printf("index build        %.3f s\n", seconds([&] { index = build_graph_index(graph); }));
    std::uint64_t print = 0;
    std::printf("content fingerprint %.3f s (checked by the binding before reusing an index)\n",
                seconds([&] { print = graph_index_fingerprint(graph); }));
    std::size_t count = print == 0;
    std::printf("activate           %.3f s\n", seconds([&] {
                    const NodeId seeds[] = {1, 2, 3};
                    count = run_activation(index, seeds, default_activation_config()).size();
                }));
    std::printf("  (%zu results)\n", count);
    std::printf("activation scores (both directions, no cap) %.3f s\n", seconds([&] {
                    ActivationConfig config = default_activation_config();
                    config.direction = 2;
                    config.top_k = no_top_k_cap;
                    const NodeId seeds[] = {1};
                    count = activation_scores(index, seeds, config).size();
                }));
    for (std::uint64_t iters : {0, 1, 10, 100}) {
        std::printf("activation both, max_iter %llu: %.3f s\n", (unsigned long long)iters, seconds([&] {
                        ActivationConfig config = default_activation_config();
                        config.direction = 2;
                        config.max_iter = iters;
                        const NodeId seeds[] = {1};
                        count = activation_scores(index, seeds, config).size();
                    }));
    }
    std::printf("blast_radius_hits  %.3f s\n", seconds([&] { count = blast_radius_hits(index, 1, 2, 1000000000).size(); }));
    std::printf("live set           %.3f s\n", seconds([&] { count = live_node_set(graph, index).size(); }));
    std::printf("  (%zu live)\n", count);
    std::printf("blast_radius       %.3f s\n", seconds([&] {
                    count = blast_radius(graph, index, "m::f1", "both", 1000000000, std::nullopt, false)->size();
                }));
    std::printf("  (%zu records)\n", count);
    std::printf("cross_stack_trace  %.3f s\n", seconds([&] {
                    count = cross_stack_trace(graph, index, "m::f1", 1000000000)->size();
                }));
    std::printf("  (%zu hops)\n", count);
    std::string trace;
    for (int i = 0; i < 1000; ++i) trace += "  File \"/app/src/mod" + std::to_string(i * 7) + ".py\", line 15\n";
    std::printf("resolve_signal     %.3f s\n", seconds([&] { count = resolve_signal(graph, index, trace, "auto").size(); }));
    std::printf("resolve (trace)    %.3f s\n", seconds([&] {
                    count = resolve(graph, index, trace, "auto", std::nullopt).size();
                }));
    std::printf("  (%zu hits)\n", count);
    return 0;
}
