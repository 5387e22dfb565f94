// Pairs HTTP client call sites (ENDPOINT nodes) with the server routes they
// reach, by method and normalised path, retrying without well-known leading
// segments such as "/api" or "/v1" when the whole path has no route.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/repo_graph.h"
#include "resolvers/resolver_index.h"

namespace tarnwick {

// Appends one HTTP_CALLS cross edge from every endpoint to every route under
// its (method, path) key.
void resolve_http(MergedGraph& merged, const NodesByKind& nodes);

// The canonical path both sides are keyed by: white space and "/" trimmed at
// both ends, empty segments dropped, parameter segments ("{id}", ":id",
// anything holding "${") written "{}"; "/" when nothing is left.
std::string normalize_http_path(std::string_view text);

// The method a ROUTE_METHOD cell names, upper-cased (ASCII): a Text payload
// whole, a Json payload's quoted "method" value; nothing for any other cell.
std::optional<std::string> route_cell_method(const Cell& cell);

}  // namespace tarnwick
