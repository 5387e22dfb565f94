// The indexed queries against direct implementations that rescan every edge
// for each expanded node, on small random graphs with shared ids, dangling
// edge ends, self-loops, duplicate edges and non-flow categories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "queries/activation.h"
#include "queries/blast_radius.h"
#include "queries/cross_stack.h"
#include "queries/graph_fixture.h"
#include "queries/node_lookup.h"

namespace tarnwick {
namespace {

using namespace fixture;

// Takes the id modulo 7, so ids such as 1 and 8 share q1 and a qname lookup must choose between
// several nodes.
std::string qname_for(NodeId id) {
    std::string q = "q";
    q += std::to_string(id % 7);
    return q;
}

// Graph edges come first, then cross edges. The direct versions rescan this whole list for every
// node they expand.
std::vector<Edge> all_edges(const MergedGraph& m) {
    std::vector<Edge> out;
    for (const auto& g : m.graphs) out.insert(out.end(), g.edges.begin(), g.edges.end());
    out.insert(out.end(), m.cross_edges.begin(), m.cross_edges.end());
    return out;
}

bool is_flow(EdgeCategory c) {
    const auto flow = flow_edge_categories();
    return std::find(flow.begin(), flow.end(), c) != flow.end();
}

// Counts every edge of every category touching the id, dangling or not. A self-loop on 3 adds 1,
// not 2, to node 3.
std::uint64_t direct_degree(const MergedGraph& m, NodeId id) {
    std::uint64_t n = 0;
    for (const Edge& e : all_edges(m)) n += (e.from == id || e.to == id);
    return n;
}

// Personalised PageRank written straight from its definition.
ScoredNodes direct_activation(const MergedGraph& m, const std::vector<NodeId>& seeds, const ActivationConfig& c) {
    // Returns empty before any work when there are no nodes or no seeds.
    std::vector<NodeId> node_ids;
    for (const auto& g : m.graphs)
        for (const auto& n : g.nodes) node_ids.push_back(n.id);
    if (node_ids.empty() || seeds.empty()) return {};
    std::vector<NodeId> vertices;
    // Keeps one vertex per id, placed at its last occurrence: ids 1, 2, 1, 3 give vertices 2, 1,
    // 3.
    for (std::size_t i = 0; i < node_ids.size(); ++i) {
        bool last = true;
        for (std::size_t j = i + 1; j < node_ids.size(); ++j) last = last && node_ids[j] != node_ids[i];
        if (last) vertices.push_back(node_ids[i]);
    }
    // Linear search; -1 marks an id that is not a node.
    auto pos = [&](NodeId id) -> long {
        for (std::size_t v = 0; v < vertices.size(); ++v)
            if (vertices[v] == id) return static_cast<long>(v);
        return -1;
    };
    const std::size_t n = vertices.size();
    std::vector<double> out(n, 0.0);
    std::vector<std::vector<std::pair<long, double>>> in(n);
    // Categories missing from the weights count 1.0. Edges with zero or negative weight, or with
    // either end outside the vertices, are dropped entirely and add nothing to out.
    for (const Edge& e : all_edges(m)) {
        const auto it = c.weights.find(e.category);
        const double w = it == c.weights.end() ? 1.0 : it->second;
        if (w <= 0) continue;
        const long f = pos(e.from), t = pos(e.to);
        if (f < 0 || t < 0) continue;
        // Direction 0 follows edges as given, 1 reverses them, and 2 uses both ways, with each end
        // gaining out weight.
        if (c.direction == 0) in[t].push_back({f, w}), out[f] += w;
        if (c.direction == 1) in[f].push_back({t, w}), out[t] += w;
        if (c.direction == 2) in[t].push_back({f, w}), in[f].push_back({t, w}), out[f] += w, out[t] += w;
    }
    // Seeds are deduplicated and unknown seeds are dropped. If none remain, the result is empty.
    std::set<long> seed_set;
    for (NodeId s : seeds)
        if (pos(s) >= 0) seed_set.insert(pos(s));
    if (seed_set.empty()) return {};
    std::vector<double> p(n, 0.0);
    // Each remaining seed starts with 1/k of the score.
    for (long s : seed_set) p[s] = 1.0 / static_cast<double>(seed_set.size());
    // Clamps damping to the range 0.01 to 0.99, matching the clamp tested in activation_test.
    const double d = std::min(std::max(c.damping, 0.01), 0.99);
    std::vector<double> r = p;
    for (std::uint64_t it = 0; it < c.max_iter; ++it) {
        // Vertices with no out weight lose their score to the seeds, which get it back in
        // proportion to p.
        double dangling = 0.0;
        for (std::size_t u = 0; u < n; ++u)
            if (out[u] == 0.0) dangling += r[u];
        std::vector<double> next(n);
        for (std::size_t v = 0; v < n; ++v) {
            double s = 0.0;
            // The weighted score is divided by the sender's out weight. Results are compared with
            // exact equality, so this order of operations is part of what is checked.
            for (auto [u, w] : in[v]) s += out[u] > 0 ? (w * r[u]) / out[u] : 0.0;
            // With edge 1 to 2, seed 1, d = 0.5 and r = (1, 0): dangling is 0, next[1] = 0.5 and
            // next[2] = 1 * 0.5 = 0.5.
            next[v] = (s + p[v] * dangling) * d + (1 - d) * p[v];
        }
        double change = 0.0;
        for (std::size_t v = 0; v < n; ++v) change += std::fabs(r[v] - next[v]);
        r = next;
        // Stops once the L1 change falls below the tolerance. It is written so that a NaN change
        // never stops the loop early, because the comparison is false.
        if (c.tolerance > change) break;
    }
    ScoredNodes result;
    for (std::size_t v = 0; v < n; ++v)
        if (r[v] > 0) result.emplace_back(vertices[v], r[v]);
    std::sort(result.begin(), result.end(), [](auto& a, auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // Truncates only after the full sort, so the cap keeps the best entries.
    if (result.size() > c.top_k) result.resize(c.top_k);
    return result;
}

// Applies the same root rule as blast_radius_test. Nodes with no kind entry are skipped and a
// missing name counts as empty.
std::vector<NodeId> direct_live(const MergedGraph& m) {
    std::set<NodeId> live;
    std::deque<NodeId> queue;
    for (const auto& g : m.graphs)
        for (const auto& n : g.nodes) {
            auto k = g.nav.kinds.find(n.id);
            if (k == g.nav.kinds.end()) continue;
            auto nm = g.nav.names.find(n.id);
            std::string name = nm == g.nav.names.end() ? "" : nm->second;
            bool root = k->second == node_kind::ROUTE || k->second == node_kind::COMPONENT ||
                        ((k->second == node_kind::FUNCTION || k->second == node_kind::METHOD) &&
                         (name == "main" || name.starts_with("test") || name.starts_with("Test")));
            if (root && live.insert(n.id).second) queue.push_back(n.id);
        }
    // Breadth-first search forward along flow edges only. Each id enters the live set and the
    // queue once.
    while (!queue.empty()) {
        NodeId v = queue.front();
        queue.pop_front();
        for (const Edge& e : all_edges(m))
            if (is_flow(e.category) && e.from == v && live.insert(e.to).second) queue.push_back(e.to);
    }
    return {live.begin(), live.end()};
}

// Breadth-first search that reports each node once, at the depth where it is first found, with the
// category of the edge that found it. Pre-marking the seed keeps it out of the hits.
std::vector<BlastHit> direct_blast(const MergedGraph& m, NodeId seed, std::uint8_t dir, std::uint64_t depth) {
    std::set<NodeId> seen{seed};
    std::vector<BlastHit> hits;
    std::deque<std::pair<NodeId, std::uint64_t>> queue{{seed, 0}};
    while (!queue.empty()) {
        auto [v, d] = queue.front();
        queue.pop_front();
        // Nodes at the depth limit are kept as hits but not expanded, so depth 0 yields nothing.
        if (d >= depth) continue;
        for (const Edge& e : all_edges(m)) {
            if (!is_flow(e.category)) continue;
            std::optional<NodeId> next;
            if (dir == 0 && e.from == v) next = e.to;
            if (dir == 1 && e.to == v) next = e.from;
            // In both directions the other end of a touching edge is taken. A self-loop gives back
            // v, which is already seen.
            if (dir == 2) next = e.from == v ? std::optional(e.to) : e.to == v ? std::optional(e.from) : std::nullopt;
            if (!next || !seen.insert(*next).second) continue;
            // Edge ends that are not nodes are still reported as hits.
            hits.push_back({*next, d + 1, 0.0, e.category});
            queue.emplace_back(*next, d + 1);
        }
    }
    // Skips the scoring run when nothing was reached.
    if (hits.empty()) return {};
    ActivationConfig c = default_activation_config();
    c.direction = dir;
    // Scores come from an uncapped activation seeded on the seed alone in the same direction. Hits
    // missing from that result, such as dangling ids, score 0.
    c.top_k = no_top_k_cap;
    std::map<NodeId, double> score;
    for (auto [id, s] : direct_activation(m, {seed}, c)) score[id] = s;
    for (auto& h : hits) h.score = score.count(h.id) ? score[h.id] : 0.0;
    // Sorts by score descending, then by smaller id.
    std::sort(hits.begin(), hits.end(), [](auto& a, auto& b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });
    return hits;
}

std::vector<std::tuple<std::uint64_t, EdgeCategory, bool, NodeId, NodeId>> direct_trace(const MergedGraph& m,
                                                                                         NodeId start,
                                                                                         std::uint64_t depth) {
    // Returns the repository of the last graph holding the id, or nullopt if no graph does. A hop
    // between two missing ids therefore counts as same-service.
    auto repo_of = [&](NodeId id) -> std::optional<RepoId> {
        std::optional<RepoId> r;
        for (const auto& g : m.graphs)
            for (const auto& n : g.nodes)
                if (n.id == id) r = g.repo;
        return r;
    };
    std::set<NodeId> visited{start};
    std::vector<std::tuple<std::uint64_t, EdgeCategory, bool, NodeId, NodeId>> hops;
    std::deque<std::pair<NodeId, std::uint64_t>> queue{{start, 0}};
    while (!queue.empty()) {
        auto [v, d] = queue.front();
        queue.pop_front();
        if (d >= depth) continue;
        for (const Edge& e : all_edges(m)) {
            // Follows flow edges forward only. The first edge to visit a node wins, and revisits
            // produce no hop.
            if (e.from != v || !is_flow(e.category) || !visited.insert(e.to).second) continue;
            hops.emplace_back(d + 1, e.category, repo_of(e.from) != repo_of(e.to), e.from, e.to);
            queue.emplace_back(e.to, d + 1);
        }
    }
    return hops;
}

// Collects the sources of DOCUMENTS edges into the target in first-seen order without duplicates,
// whether or not a source is a node.
std::vector<NodeId> direct_docs(const MergedGraph& m, NodeId target) {
    std::vector<NodeId> sources;
    for (const Edge& e : all_edges(m))
        if (e.category == edge_category::DOCUMENTS && e.to == target &&
            std::find(sources.begin(), sources.end(), e.from) == sources.end())
            sources.push_back(e.from);
    return sources;
}

// Among nodes with the exact name, picks the one with the highest degree, breaking ties by the
// smaller id.
std::optional<NodeId> direct_find_by_name(const MergedGraph& m, const std::string& name) {
    std::optional<NodeId> best;
    for (const auto& g : m.graphs)
        for (const auto& [id, n] : g.nav.names) {
            if (n != name) continue;
            if (!best || direct_degree(m, id) > direct_degree(m, *best) ||
                (direct_degree(m, id) == direct_degree(m, *best) && id < *best))
                best = id;
        }
    return best;
}

MergedGraph random_graph(std::mt19937_64& rng) {
    // Draws uniformly from 0 to n - 1.
    auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
    MergedGraph m;
    // Builds one to three graphs over ids 1 to id_space. Repository ids 0 or 1 let graphs share a
    // repository, and ids can repeat within and across graphs.
    m.graphs.resize(1 + pick(3));
    const std::uint64_t id_space = 4 + pick(20);
    const NodeKind kinds[] = {node_kind::FUNCTION, node_kind::METHOD, node_kind::ROUTE, node_kind::CLASS,
                              node_kind::COMPONENT};
    const char* names[] = {"main", "test_x", "f", "g", "Test"};
    const EdgeCategory cats[] = {edge_category::CALLS,    edge_category::CONTAINS, edge_category::HTTP_CALLS,
                                 edge_category::IMPORTS,  edge_category::DOCUMENTS, edge_category::DEFINES,
                                 edge_category::USES, 40};
    for (std::size_t gi = 0; gi < m.graphs.size(); ++gi) {
        RepoGraph& g = m.graphs[gi];
        g.repo = pick(2);
        for (std::uint64_t k = pick(id_space); k > 0; --k) {
            const NodeId id = 1 + pick(id_space);
            add(g, id, names[pick(5)], qname_for(id), kinds[pick(5)]);
        }
        // Edge ends range up to id_space + 2, so some ends are not nodes. Category 40 is a number
        // outside the named categories.
        for (std::uint64_t k = pick(3 * id_space); k > 0; --k)
            link(g, 1 + pick(id_space + 2), 1 + pick(id_space + 2), cats[pick(8)]);
    }
    for (std::uint64_t k = pick(id_space); k > 0; --k)
        m.cross_edges.push_back(edge(1 + pick(id_space + 2), 1 + pick(id_space + 2), cats[pick(8)]));
    return m;
}

TEST(IndexedEquivalence, RandomGraphs) {
    // The fixed seed makes any failing round reproducible.
    std::mt19937_64 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const MergedGraph m = random_graph(rng);
        const GraphIndex index = build_graph_index(m);
        SCOPED_TRACE(round);
        EXPECT_EQ(live_node_set(m, index), direct_live(m));
        for (const char* name : {"main", "test_x", "f", "g", "Test", "none"})
            EXPECT_EQ(find_node_by_name(m, index, name), direct_find_by_name(m, name)) << name;
        // The largest id_space is 23 and edge ends reach 25, so ids 1 to 26 cover every id a round
        // can use.
        for (NodeId id = 1; id <= 26; ++id) {
            ASSERT_EQ(node_degree(index, id), direct_degree(m, id));
            const std::vector<NodeId> seeds{id, id % 5 + 1};
            for (std::uint8_t dir = 0; dir < 3; ++dir) {
                // Uses the repair weights for reversed runs and onboard otherwise, with a cap from
                // 1 to 6.
                ActivationConfig c = activation_config_for_profile(dir == 1 ? "repair" : "onboard");
                c.direction = dir;
                c.top_k = 1 + id % 6;
                ASSERT_EQ(run_activation(index, seeds, c), direct_activation(m, seeds, c));
                // An infinite weight turns 0 * w into NaN: the run must still follow every term.
                c.weights[edge_category::USES] = std::numeric_limits<double>::infinity();
                // Uncapped, so every entry of the infinite-weight run is compared.
                c.top_k = no_top_k_cap;
                const auto with_infinity = run_activation(index, seeds, c);
                const auto expected_infinity = direct_activation(m, seeds, c);
                ASSERT_EQ(with_infinity.size(), expected_infinity.size());
                for (std::size_t i = 0; i < with_infinity.size(); ++i) {
                    EXPECT_EQ(with_infinity[i].first, expected_infinity[i].first);
                    EXPECT_EQ(with_infinity[i].second, expected_infinity[i].second);
                }
                // Depth 100 exceeds any path in these graphs, so it checks the full reachable set.
                for (std::uint64_t depth : {0, 1, 2, 100}) {
                    const auto hits = blast_radius_hits(index, id, dir, depth);
                    const auto expected = direct_blast(m, id, dir, depth);
                    ASSERT_EQ(hits.size(), expected.size());
                    for (std::size_t i = 0; i < hits.size(); ++i) {
                        EXPECT_EQ(hits[i].id, expected[i].id);
                        EXPECT_EQ(hits[i].depth, expected[i].depth);
                        EXPECT_EQ(hits[i].reason, expected[i].reason);
                        EXPECT_EQ(hits[i].score, expected[i].score);
                    }
                }
            }
            const std::string qname = qname_for(id);
            // Only ids whose qname resolves to a node are checked for documentation and traces.
            // The resolved node is the start for the direct versions.
            auto start = find_node_by_qname_or_name(m, index, qname);
            if (!start) continue;
            std::vector<NodeId> docs;
            const auto doc_hits = governing_docs(m, index, qname);
            for (const NodeHit& hit : *doc_hits) docs.push_back(hit.id);
            EXPECT_EQ(docs, direct_docs(m, *start));
            auto trace = *cross_stack_trace(m, index, qname, 1 + id % 4);
            const auto expected = direct_trace(m, *start, 1 + id % 4);
            ASSERT_EQ(trace.size(), expected.size());
            for (std::size_t i = 0; i < trace.size(); ++i) {
                EXPECT_EQ(trace[i].depth, std::get<0>(expected[i]));
                EXPECT_EQ(trace[i].mechanism, edge_category_name(std::get<1>(expected[i])));
                EXPECT_EQ(trace[i].cross_service, std::get<2>(expected[i]));
                // The direct trace yields ids, so they are mapped to qnames the same way the trace
                // names its hops.
                EXPECT_EQ(trace[i].from_qname, locate_node(m, index, std::get<3>(expected[i])).qname);
                EXPECT_EQ(trace[i].to_qname, locate_node(m, index, std::get<4>(expected[i])).qname);
            }
        }
    }
}

}  // namespace
}  // namespace tarnwick
