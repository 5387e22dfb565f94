// Times the indexed queries on a synthetic graph of 1,000,000 nodes and
// 1,000,000 edges: index building, activation, blast radius (no cap, large
// depth), the live-code set and the cross-stack trace.
#include <cstdio>
#include <string>

#include "queries/activation.h"
#include "queries/blast_radius.h"
#include "queries/cross_stack.h"
#include "queries/graph_index.h"
#include "queries/signal_resolution.h"
#include "synthetic_graph.h"
#include "timing.h"

using namespace tarnwick;

using tarnwick::bench::seconds;

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 1000000;
    std::printf("building synthetic graph: %zu nodes, %zu edges\n", n, n);
    const MergedGraph graph = tarnwick::bench::synthetic_graph(n, n);
    GraphIndex index;
    std::printf("index build        %.3f s\n", seconds([&] { index = build_graph_index(graph); }));
    std::size_t count = 0;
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
