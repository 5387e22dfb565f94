// Runs one build of a repository in C++ alone, for profiling the engine
// without the interpreter (perf record ./tarnwick_build_once <repo> full).
//
// Usage: tarnwick_build_once <repo_dir> full|incremental
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/build.h"

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode != "full" && mode != "incremental") {
        std::fprintf(stderr, "usage: %s <repo_dir> full|incremental\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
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
