// The known gaps of extraction that apply to the languages present in a
// graph, with how many edges of each affected category the graph holds, so a
// consumer knows where to fall back to text search.
#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "model/repo_graph.h"
#include "queries/query_results.h"

namespace tarnwick {

// The language whose caveat rows a file extension (case-sensitive) brings in,
// if any: the language table answers it, the queries do not know the
// languages themselves.
using CaveatLanguageOf = std::optional<std::string_view> (*)(std::string_view extension);

bool language_matches(std::string_view row_language, const std::set<std::string_view>& present);

// Applicable caveat rows in table order.
std::vector<CoverageNote> coverage(const MergedGraph& graph, CaveatLanguageOf language_of_extension);

}  // namespace tarnwick
