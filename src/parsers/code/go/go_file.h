// What the Go rules share while one file is parsed: the inputs, the
// FileParse being built and the per-file working sets, plus the two small
// tests every Go rule uses (string literals, client-like receiver names).
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "parsers/code/frame/parser_frame.h"

namespace tarnwick {

struct GoFile {
    ParseInput input;
    std::string_view go_module_path;  // "" when the repository has no go.mod module line
    NodeId module_id = 0;
};

struct GoState {
    FileParse parse;
    // Type name -> STRUCT or INTERFACE node made for it in this file.
    std::unordered_map<std::string, NodeId> types;
    // Route id -> methods registered for it in this file; only decides the
    // first registration of an id in the nav.
    std::unordered_map<NodeId, std::set<std::string>> routes;
    EndpointSet endpoints;
    // (calling node, data entity) pairs already linked in this file.
    std::unordered_set<std::pair<NodeId, NodeId>, NodePairHash> data_access;
};

// The content of an interpreted ("...") or raw (`...`) string literal node,
// exactly as written (escapes are not decoded); nothing for any other node.
std::optional<std::string_view> go_string_literal(TSNode node, const SourceText& source);

// The literal of the first named child of a call's "arguments"; nothing when
// there are no arguments or that child is not a string literal.
std::optional<std::string_view> go_first_argument_literal(TSNode call, const SourceText& source);

// Whether a receiver name looks like an HTTP client: lower-cased (ASCII) it
// is "c" or ends with "client" (client, httpClient, HTTPClient).
bool is_go_http_client_receiver(std::string_view name);

}  // namespace tarnwick
