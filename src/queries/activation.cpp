#include "queries/activation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace tarnwick {
namespace {

using namespace edge_category;

using WeightRow = std::pair<EdgeCategory, double>;

const std::vector<WeightRow>& default_weights() {
    static const std::vector<WeightRow> rows{
        {CALLS, 5}, {HTTP_CALLS, 5}, {GRPC_CALLS, 5}, {GRAPHQL_CALLS, 5}, {QUEUE_FLOWS, 4},
        {WS_CONNECTS, 4}, {EVENT_FLOWS, 4}, {HANDLED_BY, 4}, {CLI_INVOKES, 3}, {IMPORTS, 3},
        {USES, 3}, {SHARES_SCHEMA, 2}, {TESTS, 2}, {INJECTS, 2}, {DEFINES, 1}, {CONTAINS, 1},
        {DOCUMENTS, 0.5}};
    return rows;
}

std::vector<WeightRow> profile_weights(std::string_view name) {
    if (name == "onboard")
        return {{HANDLED_BY, 6}, {IMPORTS, 5}, {DEFINES, 3}, {CONTAINS, 5}, {DOCUMENTS, 3}};
    if (name == "repair")
        return {{CALLS, 8}, {IMPORTS, 5}, {USES, 6}, {TESTS, 4}, {ACCESSES_DATA, 6}, {READS_CONFIG, 5}};
    if (name == "review")
        return {{CALLS, 6}, {TESTS, 6}, {IMPLEMENTS, 5}, {INHERITS_FROM, 5}, {RETURNS_TYPE, 4}};
    return {};
}

// The run's input in vertex positions: for each edge its two ends (no_dense
// when an end is not a vertex) and its category.
struct VertexEdges {
    std::size_t vertex_count = 0;
    std::span<const std::uint32_t> from;
    std::span<const std::uint32_t> to;
    std::span<const EdgeCategory> category;
};

// Weight lookup by category, with a table for the small numbers.
struct WeightTable {
    std::array<double, 64> small{};
    const std::map<EdgeCategory, double>* map = nullptr;
    explicit WeightTable(const std::map<EdgeCategory, double>& weights) : map(&weights) {
        for (EdgeCategory c = 0; c < small.size(); ++c) {
            auto it = weights.find(c);
            small[c] = it == weights.end() ? 1.0 : it->second;
        }
    }
    double operator()(EdgeCategory c) const {
        if (c < small.size()) return small[c];
        auto it = map->find(c);
        return it == map->end() ? 1.0 : it->second;
    }
};

// One incoming contribution; the source's total outgoing weight is copied in
// so that an iteration reads the pair list sequentially.
struct InPair {
    std::uint32_t source;
    double weight;
    double source_out;
};

// Incoming pairs per vertex, in edge insertion order.
struct InLists {
    std::vector<std::uint32_t> offsets;
    std::vector<InPair> pairs;
};

// For each source vertex, the vertices whose incoming list holds it.
struct TargetLists {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> targets;
};

template <class ForEachPair>
TargetLists build_targets(std::size_t n, ForEachPair&& for_each_pair) {
    TargetLists t;
    t.offsets.assign(n + 1, 0);
    for_each_pair([&](std::uint32_t, std::uint32_t source, double) { ++t.offsets[source + 1]; });
    for (std::size_t v = 0; v < n; ++v) t.offsets[v + 1] += t.offsets[v];
    t.targets.resize(t.offsets[n]);
    std::vector<std::uint32_t> fill(t.offsets.begin(), t.offsets.end() - 1);
    for_each_pair([&](std::uint32_t target, std::uint32_t source, double) { t.targets[fill[source]++] = target; });
    return t;
}

bool all_weights_finite(const ActivationConfig& config) {
    for (const auto& entry : config.weights)
        if (std::isinf(entry.second)) return false;
    return true;
}

// The new score of v from the current scores: incoming pairs in list order.
double pulled_score(const InLists& lists, std::size_t v, const std::vector<double>& r, double p_v,
                    double dangling, double d) {
    double s = 0.0;
    const InPair* pair = lists.pairs.data() + lists.offsets[v];
    for (const InPair* last = lists.pairs.data() + lists.offsets[v + 1]; pair != last; ++pair)
        if (pair->source_out > 0.0) s += (pair->weight * r[pair->source]) / pair->source_out;
    return (s + p_v * dangling) * d + (1.0 - d) * p_v;
}

// The iterations. Sums run in vertex order and, per vertex, in pair order.
//
// A step may touch only what can change. With finite weights a vertex that is
// not a seed and has no incoming pair from a non-zero score gets exactly +0.0
// (every term is +0.0), and a vertex whose old and new scores are both zero
// adds +0.0 to the change and to the dangling mass; so computing only the
// seeds and the targets of non-zero vertices, and summing only over those and
// the non-zero vertices in ascending vertex order, gives bit-identical scores.
// That pays while the relevance has reached a small part of the graph; once
// it has spread (or when an infinite weight makes 0 * w a NaN) a step visits
// every vertex.
void iterate(const InLists& lists, const TargetLists* targets, const std::vector<std::uint32_t>& dangling_vertices,
             const std::vector<double>& out, const std::vector<double>& p, const std::vector<std::uint32_t>& seeds,
             double d, const ActivationConfig& config, std::vector<double>& r) {
    const std::size_t n = p.size();
    const std::size_t words = (n + 63) / 64;
    std::vector<std::uint64_t> compute(targets ? words : 0), visit(targets ? words : 0);
    auto set = [](std::vector<std::uint64_t>& bits, std::uint32_t v) { bits[v >> 6] |= 1ull << (v & 63); };
    auto test = [](const std::vector<std::uint64_t>& bits, std::size_t v) { return (bits[v >> 6] >> (v & 63)) & 1; };

    std::vector<std::uint32_t> nonzero, next_nonzero;  // ascending
    for (std::uint32_t v = 0; v < n; ++v)
        if (r[v] != 0.0) nonzero.push_back(v);
    std::vector<double> next(n, 0.0);  // all zero at the start of each step
    for (std::uint64_t iteration = 0; iteration < config.max_iter; ++iteration) {
        double change = 0.0;
        next_nonzero.clear();
        auto settle = [&](std::size_t v, double score) {
            next[v] = score;
            change += std::fabs(r[v] - score);
            if (score != 0.0) next_nonzero.push_back(static_cast<std::uint32_t>(v));
        };
        if (!targets || nonzero.size() > n / 8) {
            double dangling = 0.0;
            for (std::uint32_t u : dangling_vertices) dangling += r[u];
            for (std::size_t v = 0; v < n; ++v) settle(v, pulled_score(lists, v, r, p[v], dangling, d));
        } else {
            double dangling = 0.0;
            for (std::uint32_t u : nonzero)
                if (out[u] == 0.0) dangling += r[u];
            std::fill(compute.begin(), compute.end(), 0);
            for (std::uint32_t s : seeds) set(compute, s);
            for (std::uint32_t u : nonzero)
                for (std::uint32_t k = targets->offsets[u]; k < targets->offsets[u + 1]; ++k)
                    set(compute, targets->targets[k]);
            visit = compute;
            for (std::uint32_t u : nonzero) set(visit, u);
            for (std::size_t w = 0; w < words; ++w)
                for (std::uint64_t bits = visit[w]; bits != 0; bits &= bits - 1) {
                    const std::size_t v = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                    settle(v, test(compute, v) ? pulled_score(lists, v, r, p[v], dangling, d) : 0.0);
                }
        }
        for (std::uint32_t u : nonzero) r[u] = 0.0;  // becomes the all-zero buffer
        r.swap(next);
        nonzero.swap(next_nonzero);
        if (config.tolerance > change) break;
    }
}

// Final scores by vertex position; empty when no seed is a vertex.
std::vector<double> spread_scores(const VertexEdges& in, std::span<const std::uint32_t> seed_vertices,
                                  const ActivationConfig& config) {
    const std::size_t n = in.vertex_count;
    const WeightTable weight_of(config.weights);
    std::vector<double> out(n, 0.0);
    InLists lists;
    lists.offsets.assign(n + 1, 0);

    // Pairs are appended per edge in edge order (direction 2: first to `to`'s
    // list, then to `from`'s); a two-pass counting sort keeps that order.
    auto for_each_pair = [&](auto&& put) {
        for (std::size_t e = 0; e < in.from.size(); ++e) {
            const double w = weight_of(in.category[e]);
            if (!(w > 0.0)) continue;
            const std::uint32_t f = in.from[e], t = in.to[e];
            if (f == no_dense || t == no_dense) continue;
            if (config.direction == 0) {
                put(t, f, w);
            } else if (config.direction == 1) {
                put(f, t, w);
            } else {
                put(t, f, w);
                put(f, t, w);
            }
        }
    };
    for_each_pair([&](std::uint32_t target, std::uint32_t source, double w) {
        ++lists.offsets[target + 1];
        out[source] += w;
    });
    for (std::size_t v = 0; v < n; ++v) lists.offsets[v + 1] += lists.offsets[v];
    lists.pairs.resize(lists.offsets[n]);
    {
        std::vector<std::uint32_t> fill(lists.offsets.begin(), lists.offsets.end() - 1);
        for_each_pair([&](std::uint32_t target, std::uint32_t source, double w) {
            lists.pairs[fill[target]++] = InPair{source, w, out[source]};
        });
    }
    std::vector<std::uint32_t> dangling_vertices;
    for (std::uint32_t u = 0; u < n; ++u)
        if (out[u] == 0.0) dangling_vertices.push_back(u);

    std::vector<double> p(n, 0.0);
    std::vector<std::uint32_t> distinct_seeds;
    {
        std::vector<bool> seen(n, false);
        for (std::uint32_t s : seed_vertices)
            if (!seen[s]) {
                seen[s] = true;
                distinct_seeds.push_back(s);
            }
    }
    if (distinct_seeds.empty()) return {};  // no vertex scores above 0
    const double share = 1.0 / static_cast<double>(distinct_seeds.size());
    for (std::uint32_t s : distinct_seeds) p[s] = share;

    const double d = std::min(std::max(config.damping, 0.01), 0.99);
    std::vector<double> r = p;
    std::optional<TargetLists> targets;
    if (all_weights_finite(config)) targets = build_targets(n, for_each_pair);
    iterate(lists, targets ? &*targets : nullptr, dangling_vertices, out, p, distinct_seeds, d, config, r);

    if (config.degree_norm != 0) {
        std::vector<std::uint64_t> degree(n, 0);
        for (std::size_t e = 0; e < in.from.size(); ++e) {
            if (in.from[e] != no_dense) ++degree[in.from[e]];
            if (in.to[e] != no_dense) ++degree[in.to[e]];
        }
        for (std::size_t v = 0; v < n; ++v) {
            const double dv = static_cast<double>(degree[v]);
            if (config.degree_norm == 2) r[v] *= std::log(1.0 + (dv + 1.0));
            else r[v] /= dv + 1.0;
        }
    }

    return r;
}

ScoredNodes rank_scores(const std::vector<double>& r, std::span<const NodeId> vertex_ids,
                        const ActivationConfig& config) {
    ScoredNodes result;
    for (std::size_t v = 0; v < r.size(); ++v)
        if (r[v] > 0.0) result.emplace_back(vertex_ids[v], r[v]);
    auto order = [](const auto& a, const auto& b) {
        return score_order(a.second, a.first, b.second, b.first);
    };
    const std::uint64_t keep = std::min<std::uint64_t>(config.top_k, result.size());
    if (keep < result.size()) {
        std::partial_sort(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(keep),
                          result.end(), order);
        result.resize(keep);
    } else {
        std::sort(result.begin(), result.end(), order);
    }
    return result;
}

}  // namespace

bool score_order(double a_score, NodeId a_id, double b_score, NodeId b_id) {
    const bool a_nan = std::isnan(a_score), b_nan = std::isnan(b_score);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a_score != b_score) return a_score > b_score;
    return a_id < b_id;
}

ActivationConfig default_activation_config() {
    ActivationConfig config;
    for (const auto& [category, w] : default_weights()) config.weights[category] = w;
    return config;
}

ActivationConfig activation_config_for_profile(std::string_view name) {
    ActivationConfig config = default_activation_config();
    for (const auto& [category, w] : profile_weights(name)) config.weights[category] = w;
    return config;
}

ScoredNodes spread_activation(std::span<const NodeId> node_ids, std::span<const ActivationEdge> edges,
                              std::span<const NodeId> seeds, const ActivationConfig& config) {
    if (node_ids.empty() || seeds.empty()) return {};
    std::unordered_map<NodeId, std::size_t> last_position;
    for (std::size_t i = 0; i < node_ids.size(); ++i) last_position[node_ids[i]] = i;
    std::vector<NodeId> vertex_ids;
    std::unordered_map<NodeId, std::uint32_t> position;
    for (std::size_t i = 0; i < node_ids.size(); ++i)
        if (last_position[node_ids[i]] == i) {
            position[node_ids[i]] = static_cast<std::uint32_t>(vertex_ids.size());
            vertex_ids.push_back(node_ids[i]);
        }
    auto vertex_of = [&](NodeId id) {
        auto it = position.find(id);
        return it == position.end() ? no_dense : it->second;
    };
    std::vector<std::uint32_t> from, to;
    std::vector<EdgeCategory> category;
    for (const ActivationEdge& e : edges) {
        from.push_back(vertex_of(e.from));
        to.push_back(vertex_of(e.to));
        category.push_back(e.category);
    }
    std::vector<std::uint32_t> seed_vertices;
    for (NodeId s : seeds)
        if (auto v = vertex_of(s); v != no_dense) seed_vertices.push_back(v);
    const auto r = spread_scores(VertexEdges{vertex_ids.size(), from, to, category}, seed_vertices, config);
    return rank_scores(r, vertex_ids, config);
}

// The run's input read from the index: ends as vertex positions, seeds
// mapped through the dense numbering.
struct IndexedRun {
    std::vector<std::uint32_t> from, to, seeds;
};

IndexedRun indexed_run(const GraphIndex& index, std::span<const NodeId> seeds) {
    IndexedRun run;
    const std::size_t m = index.edge_from.size();
    run.from.resize(m);
    run.to.resize(m);
    for (std::size_t e = 0; e < m; ++e) {
        run.from[e] = index.activation_position[index.edge_from[e]];
        run.to[e] = index.activation_position[index.edge_to[e]];
    }
    for (NodeId s : seeds) {
        const auto d = find_dense(index, s);
        if (d && index.activation_position[*d] != no_dense) run.seeds.push_back(index.activation_position[*d]);
    }
    return run;
}

ScoredNodes run_activation(const GraphIndex& index, std::span<const NodeId> seeds,
                           const ActivationConfig& config) {
    const std::size_t n = index.activation_vertices.size();
    if (n == 0 || seeds.empty()) return {};
    const IndexedRun run = indexed_run(index, seeds);
    const auto r = spread_scores(VertexEdges{n, run.from, run.to, index.edge_category}, run.seeds, config);
    std::vector<NodeId> vertex_ids(n);
    for (std::size_t v = 0; v < n; ++v) vertex_ids[v] = index.ids[index.activation_vertices[v]];
    return rank_scores(r, vertex_ids, config);
}

std::vector<double> activation_scores(const GraphIndex& index, std::span<const NodeId> seeds,
                                      const ActivationConfig& config) {
    std::vector<double> by_dense(index.ids.size(), 0.0);
    const std::size_t n = index.activation_vertices.size();
    if (n == 0 || seeds.empty()) return by_dense;
    const IndexedRun run = indexed_run(index, seeds);
    const auto r = spread_scores(VertexEdges{n, run.from, run.to, index.edge_category}, run.seeds, config);
    for (std::size_t v = 0; v < r.size(); ++v)
        if (r[v] > 0.0) by_dense[index.activation_vertices[v]] = r[v];
    return by_dense;
}

}  // namespace tarnwick
