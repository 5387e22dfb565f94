/*
 * Builds one REGION node per recorded region, each with an ORIGIN JSON cell holding the region's
 * kind and name, and registers it in the graph's nav index.
 */
#include "engine/regions_graph.h"

#include <string>
#include <utility>

#include "text/json_text.h"

namespace tarnwick {
namespace {

// Kind and name are escaped, so a quote or backslash in a folder name keeps the JSON well formed.
Cell region_origin_cell(const Region& region) {
    std::string json = "{\"provenance\":\"";
    append_json_escaped(json, region.kind);
    json += "\",\"region\":\"";
    append_json_escaped(json, region.name);
    json += "\"}";
    return json_cell(cell_type::ORIGIN, std::move(json));
}

}  // namespace

std::optional<RepoGraph> build_regions_graph(const std::vector<Region>& regions, RepoId repo) {
    if (regions.empty()) return std::nullopt;
    RepoGraph graph;
    graph.nav = code_nav_new();
    graph.repo = repo;
    graph.nodes.reserve(regions.size());
    for (const Region& region : regions) {
        // The qualified name comes from the relative path, so two regions at different paths get
        // distinct node ids.
        const std::string qname = "region:" + region.rel_path;
        const NodeId id = code_node_id(repo, node_kind::REGION, qname);
        graph.nodes.push_back(Node{id, repo, Confidence::Strong, {region_origin_cell(region)}});
        add_node(graph.nav, id, region.name, qname, node_kind::REGION, std::nullopt);
    }
    return graph;
}

}  // namespace tarnwick
