/*
 * Answers what a change to one node reaches. ranked_hits walks the index's flow edges
 * breadth-first from the seed up to a depth, in the chosen direction, keeping each reached node's
 * distance and the category of the edge that first reached it. It then ranks those nodes by a
 * spreading-activation score from the same seed and direction. live_dense_set marks every node
 * reachable along outgoing flow edges from roots: entry-point kinds, plus functions or methods
 * named main or starting with test or Test. blast_radius resolves the seed by name, parses the
 * direction text, and turns hits into located records, optionally live-only and capped in count.
 */
#include "queries/blast_radius.h"

#include <algorithm>
#include <deque>

#include "queries/activation.h"
#include "queries/node_lookup.h"

namespace tarnwick {
namespace {

bool is_entry_kind(NodeKind kind) {
    using namespace node_kind;
    return kind == ROUTE || kind == GRPC_SERVICE || kind == WS_HANDLER || kind == EVENT_HANDLER ||
           kind == CLI_COMMAND || kind == COMPONENT;
}

bool is_root(const RepoGraph& g, NodeId id) {
    const auto kind = g.nav.kinds.find(id);
    if (kind == g.nav.kinds.end()) return false;
    if (is_entry_kind(kind->second)) return true;
    // Any kind that is neither an entry kind nor a function or method is never a root, whatever
    // its name.
    if (kind->second != node_kind::FUNCTION && kind->second != node_kind::METHOD) return false;
    const auto name_it = g.nav.names.find(id);
    const std::string_view name = name_it == g.nav.names.end() ? std::string_view() : name_it->second;
    // Prefixes are case-sensitive: "testParse" and "Test_x" count, "my_test" does not. A node
    // without a name gets an empty view and is not a root.
    return name == "main" || name.starts_with("test") || name.starts_with("Test");
}

std::optional<std::uint8_t> parse_direction(std::string_view text) {
    for (std::size_t i = 0; i < blast_direction_names.size(); ++i) {
        // The returned number is the name's position in blast_direction_names; ranked_hits reads 0
        // as out edges, 1 as in edges and 2 as both.
        if (text == blast_direction_names[i]) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

}  // namespace

std::vector<bool> live_dense_set(const MergedGraph& graph, const GraphIndex& index) {
    std::vector<bool> live(index.ids.size(), false);
    std::deque<Dense> queue;
    for (const RepoGraph& g : graph.graphs)
        for (const Node& n : g.nodes) {
            if (!is_root(g, n.id)) continue;
            const Dense d = *find_dense(index, n.id);
            // An id that appears in several graphs is marked and queued only once.
            if (live[d]) continue;
            live[d] = true;
            queue.push_back(d);
        }
    // Every node is marked before it is pushed, so each enters the queue at most once and the walk
    // ends on cyclic graphs.
    while (!queue.empty()) {
        const Dense v = queue.front();
        queue.pop_front();
        for (const AdjacentEdge& edge : flow_out_edges(index, v)) {
            const Dense to = edge.other;
            if (live[to]) continue;
            live[to] = true;
            queue.push_back(to);
        }
    }
    return live;
}

std::vector<NodeId> live_node_set(const MergedGraph& graph, const GraphIndex& index) {
    const std::vector<bool> live = live_dense_set(graph, index);
    std::vector<NodeId> ids;
    for (std::size_t d = 0; d < live.size(); ++d)
        if (live[d]) ids.push_back(index.ids[d]);
    // Sorted by id, not dense number, so the result does not depend on index order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

struct DenseHit {
    Dense v;
    BlastHit hit;
};

// The ranked hits with their dense numbers, so that callers locate them
// without another id lookup.
std::vector<DenseHit> ranked_hits(const GraphIndex& index, NodeId seed, std::uint8_t direction,
                                  std::uint64_t depth) {
    const auto seed_dense = find_dense(index, seed);
    if (!seed_dense) return {};
    struct Found {
        Dense v;
        std::uint64_t depth;
        EdgeCategory reason;
    };
    std::vector<Found> found;
    std::vector<bool> seen(index.ids.size(), false);
    // Marking the seed first keeps it out of its own hits, even when a cycle leads back to it.
    seen[*seed_dense] = true;
    std::deque<std::pair<Dense, std::uint64_t>> queue{{*seed_dense, 0}};
    // First discovery wins: depth is the breadth-first distance, and reason is the category of the
    // first edge met in adjacency order.
    auto visit = [&](const AdjacentEdge& edge, std::uint64_t d) {
        if (seen[edge.other]) return;
        seen[edge.other] = true;
        found.push_back({edge.other, d + 1, edge.category});
        queue.emplace_back(edge.other, d + 1);
    };
    while (!queue.empty()) {
        const auto [v, d] = queue.front();
        queue.pop_front();
        // Nodes at the limit are recorded but not expanded. With depth 2, neighbours come in at 1,
        // their neighbours at 2, and nothing further; depth 0 yields no hits.
        if (d >= depth) continue;
        if (direction == 0) {
            for (const AdjacentEdge& edge : flow_out_edges(index, v)) visit(edge, d);
        } else if (direction == 1) {
            for (const AdjacentEdge& edge : flow_in_edges(index, v)) visit(edge, d);
        } else if (direction == 2) {
            for (const AdjacentEdge& edge : flow_incident_edges(index, v)) visit(edge, d);
        }
    }
    // When nothing was reached, the activation run is skipped entirely.
    if (found.empty()) return {};

    ActivationConfig config = default_activation_config();
    config.direction = direction;
    // No cap, so that every reached node can get its score; the same direction makes relevance
    // spread along the edges the walk used.
    config.top_k = no_top_k_cap;
    const NodeId seeds[] = {seed};
    // Nodes the activation does not list score 0.0.
    const std::vector<double> score = activation_scores(index, seeds, config);

    std::vector<DenseHit> hits;
    hits.reserve(found.size());
    for (const Found& f : found) hits.push_back({f.v, {index.ids[f.v], f.depth, score[f.v], f.reason}});
    // Reached nodes that the activation left at 0.0 sort after every positive score, and ties fall
    // back to id ascending.
    std::sort(hits.begin(), hits.end(), [](const DenseHit& a, const DenseHit& b) {
        return score_order(a.hit.score, a.hit.id, b.hit.score, b.hit.id);
    });
    return hits;
}

}  // namespace

std::vector<BlastHit> blast_radius_hits(const GraphIndex& index, NodeId seed, std::uint8_t direction,
                                        std::uint64_t depth) {
    std::vector<BlastHit> hits;
    for (const DenseHit& h : ranked_hits(index, seed, direction, depth)) hits.push_back(h.hit);
    return hits;
}

Result<std::vector<BlastRecord>> blast_radius(const MergedGraph& graph, const GraphIndex& index,
                                              std::string_view qname, std::string_view direction,
                                              std::uint64_t depth, std::optional<std::uint64_t> top_k,
                                              bool live_only) {
    auto seed = find_node_by_qname_or_name(graph, index, qname);
    // A failed seed lookup is passed on with its own error.
    if (!seed) return fail(std::move(seed).error());
    const auto dir = parse_direction(direction);
    if (!dir) return fail("direction must be forward|backward|both, got `" + std::string(direction) + "`");
    // Liveness depends only on the graph, not on the seed, and is computed once per call.
    const std::vector<bool> live = live_dense_set(graph, index);
    std::vector<BlastRecord> records;
    for (const auto& [d, hit] : ranked_hits(index, *seed, *dir, depth)) {
        // The cap counts kept records, so skipped dead hits do not use it up. Example: top_k 2
        // with live_only over dead, live, live, live keeps the second and third, then stops.
        if (top_k && records.size() >= *top_k) break;
        const bool is_live = live[d];
        if (live_only && !is_live) continue;
        const LocatedView loc = locate_dense(index, d);
        records.push_back(BlastRecord{hit.id, loc.qname, loc.name, loc.kind, edge_category_name(hit.reason),
                                      hit.depth, hit.score, is_live, loc.file, loc.line});
    }
    return records;
}

}  // namespace tarnwick
