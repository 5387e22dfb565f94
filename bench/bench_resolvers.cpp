// Times the cross-stack resolvers against the whole build they belong to:
// one build of every repository given (what generate_many runs), then the
// thirteen resolvers once more over the built graphs on their own.
//
// Usage: tarnwick_bench_resolvers <repo_dir>...
// Prints one line: build_seconds=… resolve_seconds=… cross_edges=… nodes=…
#include <cstdio>
#include <string>
#include <vector>

#include "engine/build.h"
#include "resolvers/resolvers.h"
#include "timing.h"

using tarnwick::bench::seconds;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <repo_dir>...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> paths(argv + 1, argv + argc);
    tarnwick::Result<tarnwick::GenerateOutput> built = tarnwick::fail(std::string("not built"));
    const double build = seconds([&] { built = tarnwick::generate_paths(paths); });
    if (!built.ok()) {
        std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
        return 1;
    }
    // The resolvers read only the repository graphs, so running them again on
    // the built graph costs what they cost inside the build.
    tarnwick::MergedGraph& merged = built.value().merged;
    merged.cross_edges.clear();
    const double resolve = seconds([&] { tarnwick::resolve_cross_stack(merged); });
    std::printf("build_seconds=%.6f resolve_seconds=%.6f cross_edges=%zu nodes=%llu\n", build, resolve,
                merged.cross_edges.size(), static_cast<unsigned long long>(built.value().node_count));
    return 0;
}
