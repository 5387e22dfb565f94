/*
 * Groups nodes of one kind by an exact name and joins every two members from different
 * repositories with one cross edge, directed from the member met first to the later one. Data
 * entities, cron jobs, config keys, infrastructure resources and package dependencies group by
 * full qualified name. Schemas gather CLASS, INTERFACE and STRUCT children of modules whose
 * qualified name holds a schema word, and group them by short name. Groups keep first-seen order
 * and members keep visiting order, which makes the edge order repeatable. link_group works on runs
 * of same-repository members, so pairs within one repository are skipped in bulk.
 */
#include "resolvers/same_name_linkers.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/stop_check.h"
#include "resolvers/resolver_index.h"

namespace tarnwick {
namespace {

// Tested case-sensitively as plain substrings of the qualified name.
constexpr std::array<std::string_view, 11> schema_words{
    "Schema", "Validator", "Type", "Model", "Entity", "DTO", "Input", "Output", "Params", "Request", "Response",
};

// confidence is the node's own for qualified-name groups, but the parent module's confidence for
// schema members.
struct Member {
    NodeId id;
    RepoId repo;
    Confidence confidence;
};

// A run of consecutive members of one repository.
struct RepoRun {
    // Together with begin, forms the half-open range [begin, end) of indices into one group's
    // member list.
    std::size_t begin;
    std::size_t end;
};

// Groups in the order their names were first met, so that the edges come
// out in one order on every run.
struct Groups {
    // Maps a name to its index in members; the keys view nav texts of the graphs, so a Groups must
    // not outlive them.
    std::unordered_map<std::string_view, std::size_t> by_name;
    std::vector<std::vector<Member>> members;
};

void add_member(Groups& groups, std::string_view name, const Member& member) {
    // try_emplace inserts only a new name, giving it the index the next group will take; a name
    // already seen keeps its existing group.
    const auto [at, added] = groups.by_name.try_emplace(name, groups.members.size());
    if (added) groups.members.emplace_back();
    groups.members[at->second].push_back(member);
}

std::vector<RepoRun> repo_runs(const std::vector<Member>& members) {
    std::vector<RepoRun> runs;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Members of one repository that are not adjacent form separate runs: repositories A, A,
        // B, A give runs [0,2), [2,3), [3,4).
        if (runs.empty() || members[i].repo != members[runs.back().begin].repo) runs.push_back({i, i});
        runs.back().end = i + 1;
    }
    return runs;
}

// Every pair i < j of members of different repositories, i ascending then j
// ascending. Whole runs of i's own repository are stepped over, so the cost
// follows the number of edges rather than the square of the group's size:
// neighbouring runs belong to different repositories, so between two skipped
// runs lies at least one run that yields edges.
void link_group(MergedGraph& merged, const std::vector<Member>& members, EdgeCategory category) {
    const std::vector<RepoRun> runs = repo_runs(members);
    // A single run means all members share one repository, so no pair qualifies; an empty group
    // has no runs at all.
    if (runs.size() < 2) return;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (std::size_t i = runs[r].begin; i < runs[r].end; ++i) {
            // Polled once per source member, so a stop can end a group partway, after any member.
            if (stop_polled()) return;
            const Member& from = members[i];
            for (std::size_t s = r + 1; s < runs.size(); ++s) {
                // Trace for A, A, B, A: members 0 and 1 yield 0→2 and 1→2, and the later A run is
                // skipped; member 2 yields 2→3; three edges in all.
                if (members[runs[s].begin].repo == from.repo) continue;
                for (std::size_t j = runs[s].begin; j < runs[s].end; ++j) {
                    const Member& to = members[j];
                    merged.cross_edges.push_back(
                        Edge{from.id, to.id, category, weaker(from.confidence, to.confidence)});
                }
            }
        }
    }
}

void link_groups(MergedGraph& merged, const Groups& groups, EdgeCategory category) {
    for (const std::vector<Member>& members : groups.members) link_group(merged, members, category);
}

void link_same_qualified_names(MergedGraph& merged, const NodesByKind& nodes, NodeKind kind,
                               EdgeCategory category) {
    Groups groups;
    // All members of one group have the same qualified name, compared byte for byte, with no
    // prefix stripped.
    for_each_node_of_kind(nodes, kind, [&](const SeenNode& seen) {
        add_member(groups, seen.qname, Member{seen.node.id, seen.graph.repo, seen.node.confidence});
    });
    link_groups(merged, groups, category);
}

bool is_schema_kind(NodeKind kind) {
    return kind == node_kind::CLASS || kind == node_kind::INTERFACE || kind == node_kind::STRUCT;
}

// A plain substring test, so "Typeahead" qualifies through "Type" and "ModelView" through "Model".
bool names_schema(std::string_view qname) {
    return std::any_of(schema_words.begin(), schema_words.end(),
                       [&](std::string_view word) { return qname.find(word) != std::string_view::npos; });
}

template <typename Map>
const typename Map::mapped_type* find_in(const Map& map, NodeId id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

void add_module_schemas(Groups& groups, const RepoGraph& graph, const Node& module) {
    const auto* children = find_in(graph.nav.children, module.id);
    if (children == nullptr) return;
    for (const NodeId child : *children) {
        const auto* kind = find_in(graph.nav.kinds, child);
        const auto* qname = find_in(graph.nav.qnames, child);
        // A child without a kind or a qname in the nav is skipped, as is one outside the three
        // schema kinds.
        if (kind == nullptr || qname == nullptr || !is_schema_kind(*kind) || !names_schema(*qname)) continue;
        const auto* name = find_in(graph.nav.names, child);
        // Grouping by short name rather than qname lets same-named schemas under differently named
        // modules link across repositories.
        add_member(groups, name == nullptr ? std::string_view() : std::string_view(*name),
                   Member{child, graph.repo, module.confidence});
    }
}

}  // namespace

void resolve_shared_schemas(MergedGraph& merged, const NodesByKind& nodes) {
    Groups groups;
    // Only MODULE nodes are walked, so a schema type that no module lists as a child is never
    // grouped.
    if (const auto modules = nodes.find(node_kind::MODULE); modules != nodes.end()) {
        for (const KindedNode& module : modules->second) add_module_schemas(groups, *module.graph, *module.node);
    }
    link_groups(merged, groups, edge_category::SHARES_SCHEMA);
}

void resolve_shared_data_entities(MergedGraph& merged, const NodesByKind& nodes) {
    link_same_qualified_names(merged, nodes, node_kind::DATA_ENTITY, edge_category::SHARES_DATA_ENTITY);
}

void resolve_shared_cron_jobs(MergedGraph& merged, const NodesByKind& nodes) {
    link_same_qualified_names(merged, nodes, node_kind::CRON_JOB, edge_category::SHARES_CRON_SCHEDULE);
}

void resolve_shared_config_keys(MergedGraph& merged, const NodesByKind& nodes) {
    link_same_qualified_names(merged, nodes, node_kind::CONFIG_KEY, edge_category::SHARES_CONFIG);
}

void resolve_shared_infra_resources(MergedGraph& merged, const NodesByKind& nodes) {
    link_same_qualified_names(merged, nodes, node_kind::INFRA_RESOURCE, edge_category::SHARES_INFRA_REF);
}

void resolve_shared_package_deps(MergedGraph& merged, const NodesByKind& nodes) {
    link_same_qualified_names(merged, nodes, node_kind::PACKAGE_DEP, edge_category::SHARES_DEPENDENCY);
}

}  // namespace tarnwick
