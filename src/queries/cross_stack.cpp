/*
 * cross_stack_trace walks breadth-first from a named node along outgoing flow edges, recording one
 * hop for each newly reached vertex with its depth, category, source, target location and whether
 * the step changed repository. governing_docs lists the distinct sources of incoming DOCUMENTS
 * edges. Both resolve the name first and return its lookup failure unchanged.
 */
#include "queries/cross_stack.h"

#include <deque>

#include "queries/node_lookup.h"

namespace tarnwick {
namespace {

// A node without a repository differs from every node with one; two nodes
// without one count as the same.
bool crosses_service(const MergedGraph& graph, const GraphIndex& index, Dense from, Dense to) {
    // The value is -1 for ids that no node list holds: a = -1, b = 2 crosses, a = b = -1 does not.
    const std::int32_t a = index.last_holding_graph[from], b = index.last_holding_graph[to];
    if (a < 0 || b < 0) return (a < 0) != (b < 0);
    return graph.graphs[static_cast<std::size_t>(a)].repo != graph.graphs[static_cast<std::size_t>(b)].repo;
}

}  // namespace

Result<std::vector<CrossStackHop>> cross_stack_trace(const MergedGraph& graph, const GraphIndex& index,
                                                     std::string_view feature, std::uint64_t depth) {
    auto start = find_node_by_qname_or_name(graph, index, feature);
    if (!start) return fail(std::move(start).error());
    const Dense start_dense = *find_dense(index, *start);
    std::vector<bool> visited(index.ids.size(), false);
    // Marking the start lets a cycle back to it end there instead of reporting it as a hop.
    visited[start_dense] = true;
    std::deque<std::pair<Dense, std::uint64_t>> queue{{start_dense, 0}};
    std::vector<CrossStackHop> hops;
    while (!queue.empty()) {
        const auto [v, d] = queue.front();
        queue.pop_front();
        // Vertices at the limit are dequeued but not expanded: depth 0 yields no hops, depth 1
        // only the start's direct targets.
        if (d >= depth) continue;
        const std::string_view from_qname = locate_dense(index, v).qname;
        for (const AdjacentEdge& edge : flow_out_edges(index, v)) {
            const Dense to = edge.other;
            // Marking on discovery reports each target once, under the first edge that reaches it
            // from the earliest-dequeued source.
            if (visited[to]) continue;
            visited[to] = true;
            const LocatedView target = locate_dense(index, to);
            hops.push_back(CrossStackHop{d + 1, edge_category_name(edge.category), crosses_service(graph, index, v, to),
                                         from_qname, target.qname, target.kind, target.file, target.line});
            queue.emplace_back(to, d + 1);
        }
    }
    return hops;
}

Result<std::vector<NodeHit>> governing_docs(const MergedGraph& graph, const GraphIndex& index,
                                            std::string_view qname) {
    auto node = find_node_by_qname_or_name(graph, index, qname);
    if (!node) return fail(std::move(node).error());
    const Dense target = *find_dense(index, *node);
    std::vector<bool> listed(index.ids.size(), false);
    std::vector<NodeHit> hits;
    // DOCUMENTS is a flow category, so the incoming flow list holds every candidate in edge order.
    for (const AdjacentEdge& edge : flow_in_edges(index, target)) {
        if (edge.category != edge_category::DOCUMENTS) continue;
        const Dense source = edge.other;
        // Several DOCUMENTS edges from one source give a single hit.
        if (listed[source]) continue;
        listed[source] = true;
        const LocatedView loc = locate_dense(index, source);
        hits.push_back(NodeHit{index.ids[source], loc.qname, loc.name, loc.kind, 0.0, loc.file, loc.line});
    }
    return hits;
}

}  // namespace tarnwick
