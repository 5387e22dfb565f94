// Runs one build of a repository, or one load of a graph store, in C++
// alone, for profiling the engine without the interpreter
// (perf record ./tarnwick_build_once <repo> full).
//
// Usage: tarnwick_build_once <repo_dir> full|incremental
//        tarnwick_build_once <store_dir> load
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/build.h"
#include "store/sharded_store.h"

namespace {

int load_once(const char* store_dir, std::chrono::steady_clock::time_point start) {
    auto loaded = tarnwick::load_sharded(store_dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!loaded.ok()) {
        std::fprintf(stderr, "load failed: %s\n", tarnwick::store_error_text(loaded.error()).c_str());
        return 1;
    }
    std::size_t nodes = 0;
    for (const tarnwick::RepoGraph& graph : loaded.value().graphs) nodes += graph.nodes.size();
    std::printf("nodes=%zu seconds=%.6f\n", nodes, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode != "full" && mode != "incremental" && mode != "load") {
        std::fprintf(stderr, "usage: %s <repo_dir> full|incremental, or %s <store_dir> load\n", argv[0], argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (mode == "load") return load_once(argv[1], start);
    auto built = mode == "full" ? tarnwick::generate_full(argv[1]) : tarnwick::generate_incremental(argv[1]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!built.ok()) {
        std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
        return 1;
    }
    std::printf("nodes=%llu edges=%llu errors=%zu seconds=%.6f\n",
                static_cast<unsigned long long>(built.value().node_count),
                static_cast<unsigned long long>(built.value().edge_count), built.value().errors.size(), seconds);
    return 0;
}
