// TEMPORARY stand-ins for shared builders that are being written elsewhere;
// deleted as soon as the real headers are merged in.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "code-domain/json_text.h"
#include "code-domain/parse_records.h"

// The Python grammar from the linked tree-sitter library, declared with C linkage so the name
// matches its C definition.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace tarnwick {

// The defaulted comparison is member-wise, so two pending calls are equal only when class,
// qualifier and caller all match.
struct PendingCall {
    std::optional<NodeId> calling_class;
    CallQualifier qualifier;
    NodeId caller = 0;
    bool operator==(const PendingCall&) const = default;
};

struct HttpClientCall {
    std::string method;
    std::string path;
    std::string file;
    std::uint64_t line = 0;
    std::uint64_t col = 0;
    Confidence confidence = Confidence::Strong;
};

// The six ASCII whitespace bytes; any byte of a multi-byte character counts as no space.
inline bool tmp_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim_whitespace(std::string_view t) {
    while (!t.empty() && tmp_is_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && tmp_is_space(t.back())) t.remove_suffix(1);
    return t;
}

// Lines are tree-sitter rows, which count from 0, so a node on a file's first line gives
// start_line 0.
inline std::string node_location_json(TSNode node, std::string_view path) {
    std::string out = "{\"file\":\"";
    append_json_escaped(out, path);
    out += "\",\"start_line\":" + std::to_string(ts_node_start_point(node).row) +
           ",\"end_line\":" + std::to_string(ts_node_end_point(node).row) + "}";
    return out;
}

inline std::optional<std::string> url_path(std::string_view url) {
    std::string_view t = trim_whitespace(url);
    const auto scheme = t.find("://");
    if (scheme != std::string_view::npos) {
        t = t.substr(scheme + 3);
        const auto slash = t.find('/');
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    if (t.empty() || t.front() != '/') return std::nullopt;
    return std::string(t.substr(0, t.find_first_of("?#")));
}

// The node id comes from repo and "endpoint:METHOD:path", so calls with the same method and path
// share one node. Only the first keeps its file, line, col and confidence; every call still adds
// its own CALLS edge from its caller.
inline NodeId make_endpoint_node(RepoId repo, const HttpClientCall& call, NodeId caller,
                                 std::vector<Node>& nodes, std::vector<Edge>& edges, CodeNav& nav,
                                 std::unordered_set<NodeId>& seen) {
    const std::string qname = "endpoint:" + call.method + ":" + call.path;
    const NodeId id = code_node_id(repo, node_kind::ENDPOINT, qname);
    if (seen.insert(id).second) {
        std::string json = "{\"method\":\"";
        append_json_escaped(json, call.method);
        json += "\",\"path\":\"";
        append_json_escaped(json, call.path);
        json += "\",\"file\":\"";
        append_json_escaped(json, call.file);
        json += "\",\"line\":" + std::to_string(call.line) + ",\"col\":" + std::to_string(call.col) +
                ",\"confidence\":\"" + std::string(confidence_name(call.confidence)) + "\"}";
        nodes.push_back(Node{id, repo, call.confidence, {json_cell(cell_type::ENDPOINT_HIT, json)}});
        add_node(nav, id, call.method + " " + call.path, qname, node_kind::ENDPOINT, std::nullopt);
    }
    edges.push_back(Edge{caller, id, edge_category::CALLS, call.confidence});
    return id;
}

}  // namespace tarnwick
