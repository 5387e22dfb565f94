// Writes the synthetic graph of bench/synthetic_graph.h as a graph store
// directory, so Python can load it with load_from_gmap and time the queries
// and renderings of the graph object.
//
// Usage: tarnwick_synthetic_gmap <dir> [nodes] [edges]
#include <cstdio>
#include <string>

#include "store/sharded_store.h"
#include "synthetic_graph.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <dir> [nodes] [edges]\n", argv[0]);
        return 2;
    }
    const std::size_t nodes = argc > 2 ? std::stoul(argv[2]) : 1000000;
    const std::size_t edges = argc > 3 ? std::stoul(argv[3]) : nodes;
    const tarnwick::MergedGraph graph = tarnwick::bench::synthetic_graph(nodes, edges);
    auto saved = tarnwick::save_sharded(graph, argv[1]);
    if (!saved.ok()) {
        std::fprintf(stderr, "save failed: %s\n", tarnwick::store_error_text(saved.error()).c_str());
        return 1;
    }
    std::printf("nodes=%zu edges=%zu\n", nodes, edges);
    return 0;
}
