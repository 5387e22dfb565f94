// Spreading activation: a personalised PageRank over the typed edges of a
// merged graph in which each edge category carries a weight, so that calls
// spread more relevance than containment or documentation links.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "queries/graph_index.h"

namespace tarnwick {

struct ActivationConfig {
    std::map<EdgeCategory, double> weights;  // absent categories weigh 1.0
    double damping = 0.5;                    // clamped to [0.01, 0.99] when used
    std::uint64_t top_k = 50;
    std::uint64_t max_iter = 100;
    double tolerance = 1e-6;
    std::uint8_t direction = 0;    // 0 from -> to, 1 to -> from, 2 both
    std::uint8_t degree_norm = 0;  // 0 none, 2 * ln(degree + 2), other / (degree + 1)
};

inline constexpr std::uint64_t no_top_k_cap = std::numeric_limits<std::uint64_t>::max();

struct ActivationEdge {
    NodeId from = 0;
    NodeId to = 0;
    EdgeCategory category = 0;
};

using ScoredNodes = std::vector<std::pair<NodeId, double>>;

ActivationConfig default_activation_config();
// "onboard", "repair" or "review" (exact bytes); any other name gives the defaults.
ActivationConfig activation_config_for_profile(std::string_view name);

// The profile names a caller may pass: the three presets and the defaults.
inline constexpr std::array<std::string_view, 4> activation_profile_names = {"default", "onboard", "repair",
                                                                              "review"};

// Scores above 0, by score descending then id ascending, cut to top_k.
ScoredNodes spread_activation(std::span<const NodeId> node_ids, std::span<const ActivationEdge> edges,
                              std::span<const NodeId> seeds, const ActivationConfig& config);

// The same over a merged graph, reading node order and edges from its index.
ScoredNodes run_activation(const GraphIndex& index, std::span<const NodeId> seeds,
                           const ActivationConfig& config);

// The scores run_activation would list, by dense number, without ranking
// them; 0.0 for every node it would not list (no cap applies).
std::vector<double> activation_scores(const GraphIndex& index, std::span<const NodeId> seeds,
                                      const ActivationConfig& config);

// Score order: descending, then id ascending; NaN sorts after every number so
// that the order stays a strict weak order.
bool score_order(double a_score, NodeId a_id, double b_score, NodeId b_id);

}  // namespace tarnwick
