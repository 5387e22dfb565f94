/*
 * Builds what a detected HTTP client call becomes: the request path of a URL, the endpoint's
 * qualified name, its JSON payload, and the node and edge. make_endpoint_node strips a leading
 * host expression, names the endpoint, derives the node id from that name, and adds a node only
 * when this file has not yet made that id.
 */
#include "model/endpoint.h"

#include <array>

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// A URL scheme: a letter followed by letters, digits, '+', '-' or '.'.
bool is_url_scheme(std::string_view text) {
    // Empty text or a non-letter start fails, as in "1x".
    if (text.empty() || !is_ascii_letter(text.front())) return false;
    for (char c : text.substr(1)) {
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

}  // namespace

bool starts_with_url_scheme(std::string_view text) {
    const std::size_t separator = text.find("://");
    return separator != std::string_view::npos && is_url_scheme(text.substr(0, separator));
}

bool is_http_verb(std::string_view name) {
    constexpr std::array<std::string_view, 7> verbs = {"get", "post", "put", "patch", "delete", "head", "options"};
    return is_one_of(name, verbs);
}

std::string_view without_host_expression(std::string_view url) {
    // The expression must be followed directly by '/': "${…}" alone or "${…}orders" comes back
    // unchanged.
    if (!url.starts_with(url_expression) || !url.substr(url_expression.size()).starts_with('/')) return url;
    return url.substr(url_expression.size());
}

std::optional<std::string> url_path(std::string_view url) {
    // Trimming comes first, so leading spaces do not hide a host expression.
    std::string_view text = without_host_expression(trim_whitespace(url));
    const std::size_t separator = text.find("://");
    if (separator != std::string_view::npos && is_url_scheme(text.substr(0, separator))) {
        const std::string_view rest = text.substr(separator + 3);
        const std::size_t slash = rest.find('/');
        text = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    if (text.empty() || text.front() != '/') return std::nullopt;
    // With no '?' or '#', npos keeps the whole path: "/a#b" gives "/a".
    return std::string(text.substr(0, text.find_first_of("?#")));
}

std::string endpoint_qualified_name(std::string_view method, std::string_view path) {
    std::string qname = "endpoint:";
    qname += method;
    qname += ':';
    qname += path;
    return qname;
}

std::string endpoint_hit_json(std::string_view method, std::string_view path,
                              std::string_view file, std::uint64_t line, std::uint64_t col,
                              Confidence confidence) {
    // Only the three texts are escaped; line, col and the confidence name go in as written.
    std::string json = "{\"method\":\"";
    append_json_escaped(json, method);
    json += "\",\"path\":\"";
    append_json_escaped(json, path);
    json += "\",\"file\":\"";
    append_json_escaped(json, file);
    json += "\",\"line\":";
    json += std::to_string(line);
    json += ",\"col\":";
    json += std::to_string(col);
    json += ",\"confidence\":\"";
    json += confidence_name(confidence);
    json += "\"}";
    return json;
}

NodeId make_endpoint_node(RepoId repo, const HttpClientCall& call, NodeId caller,
                          std::vector<Node>& nodes, std::vector<Edge>& edges, CodeNav& nav,
                          std::unordered_set<NodeId>& seen) {
    const std::string_view path = without_host_expression(call.path);
    const std::string qname = endpoint_qualified_name(call.method, path);
    // The id depends only on repo, kind and name, so calls with the same method and path share one
    // id, and `seen` guards only this file's node list.
    const NodeId id = code_node_id(repo, node_kind::ENDPOINT, qname);
    // Only the first call makes the node and its single cell; its confidence is the first call's.
    if (seen.insert(id).second) {
        Node node{id, repo, call.confidence, {}};
        node.cells.push_back(json_cell(cell_type::ENDPOINT_HIT,
                                       endpoint_hit_json(call.method, path, call.file,
                                                         call.line, call.col, call.confidence)));
        nodes.push_back(std::move(node));
        // The display name is method, a space, then path, as in "GET /orders".
        add_node(nav, id, call.method + " " + std::string(path), qname, node_kind::ENDPOINT, std::nullopt);
    }
    // The edge is appended on every call, so repeated calls from one caller give repeated edges.
    edges.push_back(Edge{caller, id, edge_category::CALLS, call.confidence});
    return id;
}

}  // namespace tarnwick
