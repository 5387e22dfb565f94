/*
 * Builds the call-skeleton lines of the dense text. Each edge whose category is a call,
 * request-to-handler link or HTTP call becomes "source > target", with " *" after a source whose
 * kind is a route or endpoint. Names are shortened through the scope alias index, and a target
 * that no graph names is printed as the external prefix plus its id in lowercase hex.
 * collect_topology first appends every line to one arena string, recording only end offsets, and
 * turns them into views once no more appends can move the arena. It then sorts and deduplicates
 * those views; per-graph edges are gathered before cross edges.
 */
#include "projection-text/topology_text.h"

#include <algorithm>
#include <array>

namespace tarnwick {
namespace {

constexpr std::string_view external_prefix = "@unresolved#";

// Points into the graph's name map, or is null when the id has no qualified name there; the
// pointer stays good only while that map is unchanged.
const std::string* qname_in(const RepoGraph& graph, NodeId id) {
    const auto hit = graph.nav.qnames.find(id);
    return hit == graph.nav.qnames.end() ? nullptr : &hit->second;
}

// Graphs are tried in span order, so when several graphs name the same id, the earliest graph's
// name is used.
const std::string* first_qname(std::span<const RepoGraph* const> graphs, NodeId id) {
    for (const RepoGraph* graph : graphs) {
        if (const std::string* qname = qname_in(*graph, id)) return qname;
    }
    return nullptr;
}

// Picks the graph that supplies a cross edge's source name and kind, by the same
// first-in-span-order rule.
const RepoGraph* first_graph_holding(std::span<const RepoGraph* const> graphs, NodeId id) {
    for (const RepoGraph* graph : graphs) {
        if (graph->nav.qnames.contains(id)) return graph;
    }
    return nullptr;
}

// Fills digits least significant first and writes them back reversed, with no leading zeros; the
// do-while still writes "0" for zero. Example: 255 gives "f","f" in the buffer and "ff" in out.
void append_hex(std::string& out, std::uint64_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::array<char, 16> buffer{};
    std::size_t n = 0;
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) out += buffer[--n];
}

}  // namespace

bool is_topology_category(EdgeCategory category) {
    return category == edge_category::CALLS || category == edge_category::HANDLED_BY ||
           category == edge_category::HTTP_CALLS;
}

bool is_entry_point_kind(NodeKind kind) {
    return kind == node_kind::ROUTE || kind == node_kind::ENDPOINT;
}

bool append_edge_line(std::string& out, std::span<const RepoGraph* const> graphs,
                      const RepoGraph& source_graph, const Edge& edge,
                      const ScopeAliasIndex& aliases) {
    // The source name is looked up only in source_graph, with no fallback to the other graphs;
    // without it nothing is appended.
    const std::string* source = qname_in(source_graph, edge.from);
    if (!source) return false;
    append_short_qname(out, *source, aliases);
    if (const auto kind = source_graph.nav.kinds.find(edge.from);
        kind != source_graph.nav.kinds.end() && is_entry_point_kind(kind->second)) {
        out += " *";
    }
    out += " > ";
    // The target, unlike the source, may be named by any graph, so calls across graphs keep a
    // readable name.
    if (const std::string* target = first_qname(graphs, edge.to)) {
        append_short_qname(out, *target, aliases);
    } else {
        out += external_prefix;
        append_hex(out, edge.to);
    }
    return true;
}

std::optional<std::string> render_edge_line(std::span<const RepoGraph* const> graphs,
                                            const RepoGraph& source_graph, const Edge& edge,
                                            const ScopeAliasIndex& aliases) {
    std::string line;
    if (!append_edge_line(line, graphs, source_graph, edge, aliases)) return std::nullopt;
    return line;
}

TopologyLines collect_topology(std::span<const RepoGraph* const> graphs,
                               std::span<const Edge> cross_edges, const ScopeAliasIndex& aliases) {
    TopologyLines result;
    std::vector<std::size_t> ends;  // end offset of every line in the arena
    // An end offset is pushed only when a line was actually appended, which keeps offsets and
    // lines paired one-to-one.
    const auto add = [&](const RepoGraph& source_graph, const Edge& edge) {
        if (append_edge_line(result.arena, graphs, source_graph, edge, aliases)) {
            ends.push_back(result.arena.size());
        }
    };
    for (const RepoGraph* graph : graphs) {
        for (const Edge& edge : graph->edges) {
            if (is_topology_category(edge.category)) add(*graph, edge);
        }
    }
    // With no graphs there is nothing to take a source from, and each cross edge is dropped anyway
    // when no graph names its source.
    if (!graphs.empty()) {
        for (const Edge& edge : cross_edges) {
            if (!is_topology_category(edge.category)) continue;
            if (const RepoGraph* source_graph = first_graph_holding(graphs, edge.from)) {
                add(*source_graph, edge);
            }
        }
    }
    // Views are taken only now: the arena no longer moves.
    const std::string_view arena = result.arena;
    result.lines.reserve(ends.size());
    // Line i spans from the end of line i-1 to ends[i]; the first starts at 0.
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        result.lines.push_back(arena.substr(begin, end - begin));
        begin = end;
    }
    std::sort(result.lines.begin(), result.lines.end());
    // Identical lines from different edges collapse to one view; their duplicate bytes stay in the
    // arena.
    result.lines.erase(std::unique(result.lines.begin(), result.lines.end()), result.lines.end());
    return result;
}

std::vector<std::string> collect_topology_lines(std::span<const RepoGraph* const> graphs,
                                                std::span<const Edge> cross_edges,
                                                const ScopeAliasIndex& aliases) {
    // Each view is copied into its own string before the arena is destroyed with topology.
    const TopologyLines topology = collect_topology(graphs, cross_edges, aliases);
    return {topology.lines.begin(), topology.lines.end()};
}

}  // namespace tarnwick
