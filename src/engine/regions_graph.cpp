#include "engine/regions_graph.h"

namespace tarnwick {

std::optional<Tarnwick> build_regions_graph(const std::vector<Region>& regions, RepoId repo) {
    (void)regions;
    (void)repo;
    return std::nullopt;
}

}  // namespace tarnwick
