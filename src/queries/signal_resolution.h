// From a failure or change signal (a unified diff, a stack trace of one of
// several runtimes, or test ids) to the nodes it points at, in the order the
// text mentions them; what cannot be matched leaves no trace.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queries/graph_index.h"
#include "queries/query_results.h"

namespace tarnwick {

// "diff", "stacktrace" or "test" for a signal of kind "auto".
std::string_view sniff_signal_kind(std::string_view text);

// Whether the text holds a character with the Unicode White_Space property.
bool contains_whitespace(std::string_view text);

// The non-empty parts without '.' or '/' (the symbol parts of a test id).
std::vector<std::string_view> keep_symbol_segments(const std::vector<std::string_view>& parts);

// The node whose span most tightly contains the 1-based line of a file
// (matched by basename); the first found among equally narrow spans.
std::optional<NodeId> innermost_node_at(const MergedGraph& graph, std::string_view file, std::uint32_t line);

// The signal kinds a caller may name.
inline constexpr std::array<std::string_view, 4> signal_kind_names = {"auto", "diff", "stacktrace", "test"};

// Resolved nodes, first mention first, each once. kind: "auto", "diff",
// "stacktrace" or "test"; anything else resolves to nothing.
std::vector<NodeId> resolve_signal(const MergedGraph& graph, const GraphIndex& index, std::string_view text,
                                   std::string_view kind);

// The resolved nodes located and scored by activation from all of them (both
// directions), in resolution order, cut to top_k.
std::vector<NodeHit> resolve(const MergedGraph& graph, const GraphIndex& index, std::string_view text,
                             std::string_view kind, std::optional<std::uint64_t> top_k);

}  // namespace tarnwick
