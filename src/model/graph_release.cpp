#include "model/graph_release.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/parallel_runs.h"

namespace tarnwick {
namespace {

std::size_t node_count(const MergedGraph& graph) {
    std::size_t nodes = 0;
    for (const RepoGraph& repo : graph.graphs) nodes += repo.nodes.size();
    return nodes;
}

// A task that frees `part` (moved into it) when run.
template <class Part>
std::function<void()> freeing(Part&& part) {
    return [owned = std::make_shared<std::decay_t<Part>>(std::forward<Part>(part))]() mutable { owned.reset(); };
}

}  // namespace

void release_graph(MergedGraph graph) {
    const std::size_t threads = threads_for(node_count(graph), parallel_graph_nodes / 8);
    if (threads <= 1) return;
    // The nodes' cells in runs, and each table and list, each freed by one
    // task; what is left (the emptied node list) goes when this returns.
    std::vector<std::function<void()>> tasks;
    for (RepoGraph& repo : graph.graphs) {
        std::vector<Node>& nodes = repo.nodes;
        const std::size_t runs = chunk_count(nodes.size(), threads);
        for (std::size_t run = 0; run < runs; ++run) {
            tasks.push_back([&nodes, begin = chunk_begin(nodes.size(), runs, run),
                             end = chunk_begin(nodes.size(), runs, run + 1)] {
                for (std::size_t at = begin; at < end; ++at) std::vector<Cell>().swap(nodes[at].cells);
            });
        }
        tasks.push_back(freeing(std::move(repo.nav)));
        tasks.push_back(freeing(std::move(repo.module_index)));
        tasks.push_back(freeing(std::move(repo.module_members)));
        tasks.push_back(freeing(std::move(repo.class_methods)));
        tasks.push_back(freeing(std::move(repo.imported_names)));
        tasks.push_back(freeing(std::move(repo.unresolved_calls)));
        tasks.push_back(freeing(std::move(repo.unresolved_refs)));
        tasks.push_back(freeing(std::move(repo.edges)));
    }
    run_chunks(tasks.size(), tasks.size(), threads, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t at = begin; at < end; ++at) tasks[at]();
    });
}

}  // namespace tarnwick
