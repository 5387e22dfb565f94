#include "resolvers/http_resolver.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "resolvers/resolver_index.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::string_view route_prefix = "route:";
constexpr std::string_view endpoint_prefix = "endpoint:";
constexpr std::string_view unresolved_url = "<unresolved>";

// Leading segments a client may put before the path a server registers
// (a gateway prefix or an API version).
constexpr std::array<std::string_view, 7> removable_segments{
    "v1", "v2", "v3", "api", "public", "internal", "protected",
};

// At most this many leading segments are removed, one at a time.
constexpr std::size_t max_removed_segments = 2;

// Method, then normalised path, then the routes under both.
using RouteIndex =
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<IndexedNode>>>;

const std::vector<IndexedNode>* find_routes(const RouteIndex& index, const std::string& method,
                                            const std::string& path) {
    const auto by_method = index.find(method);
    if (by_method == index.end()) return nullptr;
    const auto routes = by_method->second.find(path);
    return routes == by_method->second.end() ? nullptr : &routes->second;
}

std::vector<std::string_view> path_segments(std::string_view text) {
    std::vector<std::string_view> segments;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view segment = text.substr(0, slash);
        if (!segment.empty()) segments.push_back(segment);
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
    }
    return segments;
}

// A path parameter in any of the forms routes and clients write it: {id},
// {id:int}, :id, Flask/Werkzeug/Django converters <id>, <int:id>,
// <path:rest>, and an expression ${...} of a client URL.
bool is_parameter_segment(std::string_view segment) {
    return (segment.starts_with('{') && segment.ends_with('}')) || segment.starts_with(':') ||
           (segment.size() > 2 && segment.starts_with('<') && segment.ends_with('>')) ||
           segment.find("${") != std::string_view::npos;
}

// "/" followed by the segments from first on, joined with "/".
std::string join_path(const std::vector<std::string_view>& segments, std::size_t first) {
    std::string path;
    for (std::size_t i = first; i < segments.size(); ++i) {
        path += '/';
        path += segments[i];
    }
    return path.empty() ? "/" : path;
}

// The method of a "METHOD /path" route name, and the path from its "/" on.
struct NamedRoute {
    std::string_view method;
    std::string_view path;
};

std::optional<NamedRoute> split_named_route(std::string_view qname) {
    const std::size_t space = qname.find(' ');
    if (space == std::string_view::npos || space + 1 >= qname.size() || qname[space + 1] != '/') {
        return std::nullopt;
    }
    return NamedRoute{qname.substr(0, space), qname.substr(space + 1)};
}

RouteIndex build_route_index(const NodesByKind& nodes) {
    RouteIndex index;
    for_each_node_of_kind(nodes, node_kind::ROUTE, [&](const SeenNode& seen) {
        const IndexedNode route{seen.node.id, seen.node.confidence};
        if (seen.qname.starts_with(route_prefix)) {
            const std::string path = normalize_http_path(seen.qname.substr(route_prefix.size()));
            for (const Cell& cell : seen.node.cells) {
                if (auto method = route_cell_method(cell)) index[*method][path].push_back(route);
            }
            return;
        }
        if (const auto named = split_named_route(seen.qname)) {
            index[ascii_upper(named->method)][normalize_http_path(named->path)].push_back(route);
        }
    });
    return index;
}

// The routes an endpoint's (method, path) reaches: the path itself, else the
// path without one or two removable leading segments; the last segment is
// never removed.
const std::vector<IndexedNode>* routes_for_endpoint(const RouteIndex& index,
                                                    const std::string& method,
                                                    const std::string& path) {
    if (const auto* routes = find_routes(index, method, path)) return routes;
    const auto segments = path_segments(path);
    const std::size_t removable = segments.empty() ? 0 : std::min(segments.size() - 1, max_removed_segments);
    for (std::size_t removed = 1; removed <= removable; ++removed) {
        const std::string_view segment = segments[removed - 1];
        if (std::find(removable_segments.begin(), removable_segments.end(), segment) ==
            removable_segments.end()) {
            return nullptr;
        }
        if (const auto* routes = find_routes(index, method, join_path(segments, removed))) return routes;
    }
    return nullptr;
}

}  // namespace

std::string normalize_http_path(std::string_view text) {
    text = trim_whitespace(text);
    auto segments = path_segments(text);
    std::string path;
    for (const std::string_view segment : segments) {
        path += '/';
        path += is_parameter_segment(segment) ? std::string_view("{}") : segment;
    }
    return path.empty() ? "/" : path;
}

std::optional<std::string> route_cell_method(const Cell& cell) {
    if (cell.kind != cell_type::ROUTE_METHOD) return std::nullopt;
    if (const auto* text = std::get_if<TextPayload>(&cell.payload)) return ascii_upper(text->text);
    const auto* json = std::get_if<JsonPayload>(&cell.payload);
    if (json == nullptr) return std::nullopt;
    // A text search, not a JSON parse: the value is taken up to the next
    // double quote, escapes left as they are.
    std::string_view rest = json->json;
    const std::size_t key = rest.find("\"method\"");
    if (key == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(key + 8);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    rest = trim_whitespace_start(rest.substr(colon + 1));
    if (!rest.starts_with('"')) return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t close = rest.find('"');
    if (close == std::string_view::npos) return std::nullopt;
    return ascii_upper(rest.substr(0, close));
}

void resolve_http(MergedGraph& merged, const NodesByKind& nodes) {
    const RouteIndex index = build_route_index(nodes);
    for_each_prefixed_node(nodes, node_kind::ENDPOINT, endpoint_prefix,
                           [&](const SeenNode& seen, std::string_view rest) {
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view url = rest.substr(colon + 1);
        if (url == unresolved_url) return;
        const auto* routes =
            routes_for_endpoint(index, to_upper_full(rest.substr(0, colon)), normalize_http_path(url));
        if (routes == nullptr) return;
        for (const IndexedNode& route : *routes) {
            merged.cross_edges.push_back(
                cross_edge(seen.node.id, seen.node.confidence, route, edge_category::HTTP_CALLS));
        }
    });
}

}  // namespace tarnwick
