#include "projection-text/topology_text.h"

#include <algorithm>
#include <array>

namespace tarnwick {
namespace {

constexpr std::string_view external_prefix = "@unresolved#";

const std::string* qname_in(const Tarnwick& graph, NodeId id) {
    const auto hit = graph.nav.qnames.find(id);
    return hit == graph.nav.qnames.end() ? nullptr : &hit->second;
}

const std::string* first_qname(std::span<const Tarnwick* const> graphs, NodeId id) {
    for (const Tarnwick* graph : graphs) {
        if (const std::string* qname = qname_in(*graph, id)) return qname;
    }
    return nullptr;
}

const Tarnwick* first_graph_holding(std::span<const Tarnwick* const> graphs, NodeId id) {
    for (const Tarnwick* graph : graphs) {
        if (graph->nav.qnames.contains(id)) return graph;
    }
    return nullptr;
}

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

std::optional<std::string> render_edge_line(std::span<const Tarnwick* const> graphs,
                                            const Tarnwick& source_graph, const Edge& edge,
                                            const ScopeAliasIndex& aliases) {
    const std::string* source = qname_in(source_graph, edge.from);
    if (!source) return std::nullopt;
    const std::string* target = first_qname(graphs, edge.to);

    std::string line;
    line.reserve(source->size() + (target ? target->size() : 32) + 8);
    append_short_qname(line, *source, aliases);
    if (const auto kind = source_graph.nav.kinds.find(edge.from);
        kind != source_graph.nav.kinds.end() && is_entry_point_kind(kind->second)) {
        line += " *";
    }
    line += " > ";
    if (target) {
        append_short_qname(line, *target, aliases);
    } else {
        line += external_prefix;
        append_hex(line, edge.to);
    }
    return line;
}

std::vector<std::string> collect_topology_lines(std::span<const Tarnwick* const> graphs,
                                                std::span<const Edge> cross_edges,
                                                const ScopeAliasIndex& aliases) {
    std::vector<std::string> lines;
    for (const Tarnwick* graph : graphs) {
        for (const Edge& edge : graph->edges) {
            if (!is_topology_category(edge.category)) continue;
            if (auto line = render_edge_line(graphs, *graph, edge, aliases)) {
                lines.push_back(std::move(*line));
            }
        }
    }
    if (!graphs.empty()) {
        for (const Edge& edge : cross_edges) {
            if (!is_topology_category(edge.category)) continue;
            const Tarnwick* source_graph = first_graph_holding(graphs, edge.from);
            if (!source_graph) continue;
            if (auto line = render_edge_line(graphs, *source_graph, edge, aliases)) {
                lines.push_back(std::move(*line));
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

}  // namespace tarnwick
