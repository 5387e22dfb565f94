// Outgoing HTTP requests found in client code become ENDPOINT nodes named
// "endpoint:{method}:{path}" with a CALLS edge from the calling code. That
// qualified-name form is what the cross-stack HTTP resolver pairs with the
// ROUTE nodes of other repositories, so every parser must build it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/parse_records.h"

namespace tarnwick {

// One detected client request, filled by the parser.
struct HttpClientCall {
    std::string method;  // upper case as the parser gives it: GET, POST, ...
    std::string path;    // normally the result of url_path
    std::string file;    // repository-relative path of the file
    std::uint64_t line = 0;  // 1-based: the call's start row + 1
    std::uint64_t col = 0;   // 1-based: the call's start column + 1
    Confidence confidence = Confidence::Strong;
};

// What the client rules write for an expression inside a URL: "${…}".
inline constexpr std::string_view url_expression = "${\u2026}";

// The path a URL calls when it begins with a base held in a variable: a
// leading expression directly followed by "/" is the host part and goes
// ("${…}/orders/${…}" gives "/orders/${…}"); any other URL is kept.
std::string_view without_host_expression(std::string_view url);

// The request path of a URL, or nothing when the text has no usable path:
// white space is trimmed; a leading "scheme://host" is dropped (the path is
// "/" when nothing with a slash follows the host); the result must start with
// '/' and is cut before the first '?' or '#'. A leading expression "${…}"
// directly followed by "/" is a base held in a variable and goes first.
// "://" counts as a scheme separator only after a real scheme (a letter, then
// letters, digits, '+', '-', '.'), so a URL carried in a query string does
// not replace the path.
//   url_path("https://h/api/users?page=2") == "/api/users"
//   url_path("/api/proxy?u=http://x/y")    == "/api/proxy"
//   url_path("api/users")                  == nothing
std::optional<std::string> url_path(std::string_view url);

// Whether the text begins with a URL scheme and "://" ("https://h/x",
// "ws://h"): the same scheme rule as url_path.
bool starts_with_url_scheme(std::string_view text);

// Whether the name is a lower-case HTTP verb an HTTP client names its
// methods by: get, post, put, patch, delete, head, options.
bool is_http_verb(std::string_view name);

// "endpoint:{method}:{path}", both inserted unchanged.
std::string endpoint_qualified_name(std::string_view method, std::string_view path);

// The ENDPOINT_HIT payload:
// {"method":"..","path":"..","file":"..","line":N,"col":N,"confidence":".."}
// with the three texts JSON-escaped.
std::string endpoint_hit_json(std::string_view method, std::string_view path,
                              std::string_view file, std::uint64_t line, std::uint64_t col,
                              Confidence confidence);

// Adds the ENDPOINT node of `call` (its path without a leading host
// expression, see without_host_expression) to the file being built (once per
// file: `seen` holds the endpoint ids this file already created; the node carries
// one ENDPOINT_HIT cell from the first call and the call's confidence) and
// always appends the edge caller -> endpoint, CALLS, with the call's
// confidence. Returns the endpoint id.
NodeId make_endpoint_node(RepoId repo, const HttpClientCall& call, NodeId caller,
                          std::vector<Node>& nodes, std::vector<Edge>& edges, CodeNav& nav,
                          std::unordered_set<NodeId>& seen);

}  // namespace tarnwick
