#include "queries/node_lookup.h"

#include <algorithm>


namespace tarnwick {
namespace {

std::optional<NodeId> pick_among(const MergedGraph& graph, const GraphIndex& index,
                                 std::string_view text, bool by_qname) {
    std::vector<NodeId> ids;
    for (const RepoGraph& g : graph.graphs) {
        const auto& map = by_qname ? g.nav.qnames : g.nav.names;
        for (const auto& [id, value] : map)
            if (value == text) ids.push_back(id);
    }
    return pick_highest_degree(index, ids);
}

// Strictly better: more edges, or as many and a smaller id.
bool better_pick(std::uint64_t degree, NodeId id, std::uint64_t best_degree, NodeId best) {
    return degree > best_degree || (degree == best_degree && id < best);
}

}  // namespace

std::optional<NodeId> find_node_by_name(const MergedGraph& graph, const GraphIndex& index,
                                        std::string_view name) {
    return pick_among(graph, index, name, false);
}

std::optional<NodeId> find_node_by_qname(const MergedGraph& graph, const GraphIndex& index,
                                         std::string_view qname) {
    return pick_among(graph, index, qname, true);
}

std::uint64_t node_degree(const GraphIndex& index, NodeId id) {
    const auto d = find_dense(index, id);
    return d ? index.degree[*d] : 0;
}

std::optional<NodeId> pick_highest_degree(const GraphIndex& index, std::span<const NodeId> ids) {
    if (ids.empty()) return std::nullopt;
    if (ids.size() == 1) return ids[0];
    NodeId best = ids[0];
    std::uint64_t best_degree = node_degree(index, best);
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const std::uint64_t degree = node_degree(index, ids[i]);
        if (better_pick(degree, ids[i], best_degree, best)) {
            best = ids[i];
            best_degree = degree;
        }
    }
    return best;
}

std::vector<NodeId> find_nodes_by_qname(const MergedGraph& graph, std::string_view pattern) {
    std::vector<NodeId> ids;
    for (const RepoGraph& g : graph.graphs)
        for (const auto& [id, qname] : g.nav.qnames)
            if (qname.find(pattern) != std::string::npos) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

Result<NodeId> find_node_by_qname_or_name(const MergedGraph& graph, const GraphIndex& index,
                                          std::string_view text) {
    if (auto id = find_node_by_qname(graph, index, text)) return *id;
    if (auto id = find_node_by_name(graph, index, text)) return *id;
    return fail("no node with qname/name `" + std::string(text) + "`");
}

NodeLocation locate_node(const MergedGraph& /*graph*/, const GraphIndex& index, NodeId id) {
    NodeLocation loc;
    const auto d = find_dense(index, id);
    if (!d) {
        loc.qname = "(unknown:" + std::to_string(id) + ")";
        loc.kind = "UNKNOWN";
        return loc;
    }
    const LocatedView view = locate_dense(index, *d);
    loc.name = view.name;
    loc.qname = view.qname;
    loc.kind = view.kind;
    if (view.file) loc.file.emplace(*view.file);
    loc.line = view.line;
    return loc;
}

LocatedView locate_dense(const GraphIndex& index, Dense d) {
    const GraphIndex::Located& at = index.located[d];
    const std::string_view arena = index.text_arena;
    auto text = [&](GraphIndex::TextSpan span) { return arena.substr(span.begin, span.size); };
    LocatedView view;
    view.qname = text(at.qname);
    if (!at.named) {
        view.kind = "UNKNOWN";
        return view;
    }
    if (at.has_name) view.name = text(at.name);
    view.kind = at.has_kind ? node_kind_name(at.kind) : std::string_view("UNKNOWN");
    if (at.has_file) view.file = text(at.file);
    if (at.has_line) view.line = at.line;
    return view;
}

std::vector<std::pair<NodeId, EdgeCategory>> neighbours(const MergedGraph& graph, NodeId id) {
    std::vector<std::pair<NodeId, EdgeCategory>> out;
    for_each_edge(graph, [&](const Edge& e) {
        if (e.from == id) out.emplace_back(e.to, e.category);
    });
    return out;
}

std::vector<std::pair<CellType, std::string>> node_cells(const MergedGraph& graph, NodeId id) {
    std::vector<std::pair<CellType, std::string>> out;
    for (const RepoGraph& g : graph.graphs) {
        for (const Node& n : g.nodes) {
            if (n.id != id) continue;
            for (const Cell& cell : n.cells) {
                const SharedText* text = payload_text(cell.payload);
                out.emplace_back(cell.kind, text ? std::string(text->view()) : std::string());
            }
            return out;
        }
    }
    return out;
}

}  // namespace tarnwick
