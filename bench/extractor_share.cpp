// The extractors' share of a build: parse every code file the repository
// walk selects (not timed), then time only the code extractors on it, in the
// engine's order and with the engine's arguments, on one thread.
// bench/run.py divides the extractor time by the floor.
//
// Usage: tarnwick_extractor_share <repo_dir>
// Prints one line: "files=<n> bytes=<n> seconds=<s> nodes=<n>".
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/build_loop.h"
#include "engine/dispatch.h"
#include "engine/language.h"
#include "engine/walk.h"

int main(int argc, char** argv) {
    using namespace tarnwick;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <repo_dir>\n", argv[0]);
        return 2;
    }
    const RepoId repo = repo_id_for_path(argv[1]);
    WalkOutput walk = walk_repository(argv[1]);
    std::size_t files = 0;
    std::size_t bytes = 0;
    std::size_t nodes = 0;
    double seconds = 0;
    for (const SourceFile& file : walk.sources) {
        const auto language = code_language_of(file.rel_path);
        if (!language) continue;
        auto parsed = parse_source(file.text, file.rel_path, *language, repo, "");
        if (!parsed.ok()) continue;
        FileParse parse = std::move(parsed.value());
        const std::size_t before = parse.nodes.size();
        const NodeId module_id = code_node_id(repo, node_kind::MODULE, module_path_for(file.rel_path));
        const auto start = std::chrono::steady_clock::now();
        run_code_extractors(parse, file, *language, module_id, repo);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++files;
        bytes += file.text.size();
        nodes += parse.nodes.size() - before;
    }
    std::printf("files=%zu bytes=%zu seconds=%.6f nodes=%zu\n", files, bytes, seconds, nodes);
    return 0;
}
