#include "parsers/code/csharp/csharp_routes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "parsers/code/frame/parser_frame.h"
#include "text/literal_layout.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

struct RouteNeedle {
    std::string_view needle;
    std::string_view method;
};

constexpr std::array<RouteNeedle, 7> verb_attributes = {{
    {"[HttpGet", "GET"},
    {"[HttpPost", "POST"},
    {"[HttpPut", "PUT"},
    {"[HttpDelete", "DELETE"},
    {"[HttpPatch", "PATCH"},
    {"[HttpHead", "HEAD"},
    {"[HttpOptions", "OPTIONS"},
}};

constexpr RouteNeedle route_attribute = {"[Route(\"", "ANY"};

constexpr std::array<RouteNeedle, 7> minimal_api_calls = {{
    {".MapGet(\"", "GET"},
    {".MapPost(\"", "POST"},
    {".MapPut(\"", "PUT"},
    {".MapDelete(\"", "DELETE"},
    {".MapPatch(\"", "PATCH"},
    {".MapHead(\"", "HEAD"},
    {".MapOptions(\"", "OPTIONS"},
}};

enum class RouteForm { VerbAttribute, RouteAttribute, MinimalApi };

// One route written in a text: where its needle stands, and whether a path
// is written at all (a verb attribute without one stands for "/").
struct RouteFinding {
    std::string_view method;
    std::string_view path;
    std::size_t at = 0;
    RouteForm form = RouteForm::VerbAttribute;
    bool path_written = true;
    std::size_t after_path = 0;  // the offset after the path's closing quote
};

// Every needle whose path is the text up to the next double quote. Once no
// double quote is left, no later occurrence can have a path either.
void quoted_path_routes(std::string_view text, const RouteNeedle& row, RouteForm form, std::vector<RouteFinding>& out) {
    bool quotes_left = true;
    for_each_occurrence(text, row.needle, [&](std::size_t at) {
        const std::size_t start = at + row.needle.size();
        const std::size_t end = quotes_left ? text.find('"', start) : std::string_view::npos;
        if (end == std::string_view::npos) {
            quotes_left = false;
            return start;
        }
        out.push_back(RouteFinding{row.method, text.substr(start, end - start), at, form, true, end + 1});
        return start;
    });
}

// A verb attribute takes its path only from a string written directly as its
// first argument; without one (no arguments, a named argument) it is "/".
void verb_attribute_routes(std::string_view text, const RouteNeedle& row, std::vector<RouteFinding>& out) {
    bool quotes_left = true;
    for_each_occurrence(text, row.needle, [&](std::size_t at) {
        const std::size_t after = at + row.needle.size();
        if (text.substr(after, 2) != "(\"") {
            out.push_back(RouteFinding{row.method, "/", at, RouteForm::VerbAttribute, false});
            return after;
        }
        const std::size_t start = after + 2;
        const std::size_t end = quotes_left ? text.find('"', start) : std::string_view::npos;
        if (end == std::string_view::npos) {
            quotes_left = false;
            return after;
        }
        out.push_back(RouteFinding{row.method, text.substr(start, end - start), at, RouteForm::VerbAttribute, true, end + 1});
        return after;
    });
}

std::vector<RouteFinding> route_findings(std::string_view text) {
    std::vector<RouteFinding> findings;
    for (const RouteNeedle& row : verb_attributes) verb_attribute_routes(text, row, findings);
    quoted_path_routes(text, route_attribute, RouteForm::RouteAttribute, findings);
    for (const RouteNeedle& row : minimal_api_calls) quoted_path_routes(text, row, RouteForm::MinimalApi, findings);
    return findings;
}

// ---- Minimal-API groups ------------------------------------------------------

constexpr std::string_view map_group_call = ".MapGroup(";

// How far back a receiver chain is followed: a longer one is read from where
// the bound cuts it, so a hostile file cannot make every call cost a scan to
// its start.
constexpr std::size_t max_chain_bytes = 2048;

// The "(" that opens the argument list closing at `close`; npos when it is
// not found after `floor`.
std::size_t opening_paren(std::string_view text, std::size_t close, std::size_t floor) {
    std::size_t depth = 0;
    for (std::size_t pos = close + 1; pos > floor;) {
        --pos;
        if (text[pos] == ')') {
            ++depth;
        } else if (text[pos] == '(' && --depth == 0) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// The offset before the white space and comments that end at `end`; the
// reading stops once it is at or before `floor`, as a chain's does.
std::size_t skip_gap_back(std::string_view text, std::size_t end, std::size_t floor,
                          std::span<const TextSpan> comments) {
    std::size_t pos = skip_white_space_back(text, end);
    SpanCursor cursor{comments};
    while (pos > floor) {
        const auto comment = span_holding(cursor, pos - 1);
        if (!comment) break;
        pos = skip_white_space_back(text, comment->begin);
    }
    return pos;
}

// The offset where the member-access chain ending at `end` begins: its root
// identifier ("app" of `app.MapGroup("/a").MapGet`), read back over
// ".name", "(arguments)", white space and comments.
std::size_t chain_start(std::string_view text, std::size_t end, std::span<const TextSpan> comments) {
    const std::size_t floor = end > max_chain_bytes ? end - max_chain_bytes : 0;
    std::size_t pos = end;
    while (pos > floor) {
        const std::size_t back = skip_gap_back(text, pos, floor, comments);
        if (back <= floor) return pos;
        const char before = text[back - 1];
        if (before == ')') {
            const std::size_t open = opening_paren(text, back - 1, floor);
            if (open == std::string_view::npos) return pos;
            pos = open;
            continue;
        }
        const std::string_view name = identifier_run_back(text, back);
        if (name.empty()) return pos;
        const std::size_t name_start = back - name.size();
        const std::size_t dot = skip_gap_back(text, name_start, floor, comments);
        if (dot <= floor || text[dot - 1] != '.') return name_start;
        pos = dot - 1;
    }
    return pos;
}

// The longest group prefix kept: a longer one (groups nested hundreds deep)
// is no path a server serves, and the bound keeps such a file from holding a
// prefix per variable that grows with every level.
constexpr std::size_t max_prefix_bytes = 2048;

// A path joined to a group or type prefix is served from the root, whether
// the prefix was written with a leading "/" or not.
std::string rooted(std::string path) {
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    return path;
}

// The group prefix of the chain from `start` up to `end`: its root
// variable's prefix, then every group the chain makes before `end`.
std::string chain_prefix(std::string_view text, const CsharpRouteGroups& groups, std::size_t start, std::size_t end) {
    std::vector<std::string_view> parts;
    const auto root = groups.prefixes.find(std::string(identifier_run(text, start)));
    if (root != groups.prefixes.end()) parts.push_back(root->second);
    // The groups are in text order: only those of the chain's range are read.
    const auto first = std::lower_bound(groups.map_groups.begin(), groups.map_groups.end(), start,
                                        [](const auto& group, std::size_t offset) { return group.first < offset; });
    for (auto group = first; group != groups.map_groups.end() && group->first < end; ++group) {
        parts.push_back(group->second);
    }
    return join_route_path(parts, "");
}

// The variable a chain starting at `start` is assigned to (`var g = ...`,
// `g = ...`); empty when none.
std::string_view assigned_variable(std::string_view text, std::size_t start) {
    const std::size_t sign = skip_white_space_back(text, start);
    if (sign == 0 || text[sign - 1] != '=') return {};
    if (sign >= 2 && std::string_view("=!<>+-*/%&|^?").find(text[sign - 2]) != std::string_view::npos) return {};
    return identifier_run_back(text, skip_white_space_back(text, sign - 1));
}

// ---- Attribute routes ----------------------------------------------------------

// The text with every `token` replaced by `value`.
std::string replaced(std::string_view text, std::string_view token, std::string_view value) {
    std::string out;
    for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token)) {
        out.append(text.substr(0, at)).append(value);
        text.remove_prefix(at + token.size());
    }
    return out.append(text);
}

std::string_view controller_name(TSNode type, const SourceText& source) {
    std::string_view name = field_text(type, "name", source);
    if (name.ends_with("Controller")) name.remove_suffix(std::string_view("Controller").size());
    return name;
}

// A type's own [Route] template (the text before its body), with
// "[controller]" replaced; none when it has none.
std::optional<std::string> type_route_template(TSNode type, const SourceText& source) {
    const std::size_t start = ts_node_start_byte(type);
    const auto body = field_node(type, "body");
    const std::size_t end = std::min<std::size_t>(body ? ts_node_start_byte(*body) : ts_node_end_byte(type),
                                                  source.bytes.size());
    if (start >= end) return std::nullopt;
    const std::string_view header = source.bytes.substr(start, end - start);
    const std::size_t at = header.find(route_attribute.needle);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t path_start = at + route_attribute.needle.size();
    const std::size_t close = header.find('"', path_start);
    if (close == std::string_view::npos) return std::nullopt;
    return replaced(header.substr(path_start, close - path_start), "[controller]", controller_name(type, source));
}

// The method whose span holds `at`; none when `at` lies in no method (a
// type's own attributes).
const CsharpRoutePrefixes::Method* method_at(const CsharpRoutePrefixes& prefixes, std::size_t at) {
    const auto after = std::upper_bound(prefixes.methods.begin(), prefixes.methods.end(), at,
                                        [](std::size_t offset, const auto& method) { return offset < method.start; });
    if (after == prefixes.methods.begin()) return nullptr;
    const CsharpRoutePrefixes::Method& method = *(after - 1);
    return at < method.end ? &method : nullptr;
}

// The path a method's attribute route serves; none for a verb attribute
// without a template when no type around the method has one either: such an
// action is reached through a conventional route registered elsewhere.
std::optional<std::string> method_route_path(const CsharpRoutePrefixes& prefixes,
                                             const CsharpRoutePrefixes::Method& method, const RouteFinding& finding) {
    std::vector<std::string> templates;  // innermost first
    std::string_view controller;
    for (std::size_t type = method.type; type < prefixes.types.size(); type = prefixes.types[type].parent) {
        const CsharpRoutePrefixes::Type& entry = prefixes.types[type];
        if (controller.empty()) controller = entry.controller;
        if (entry.route_template) templates.push_back(replaced(*entry.route_template, "[action]", method.action));
    }
    std::string own = finding.path_written ? std::string(finding.path) : std::string();
    own = replaced(replaced(own, "[controller]", controller), "[action]", method.action);
    // An absolute template replaces the prefixes of the types.
    if (own.starts_with("~/")) own.erase(0, 1);
    if (own.starts_with('/')) return own;
    if (templates.empty()) {
        if (!finding.path_written) return std::nullopt;
        return own;
    }
    const std::vector<std::string_view> outermost_first(templates.rbegin(), templates.rend());
    return rooted(join_route_path(outermost_first, own));
}

// The path a minimal-API registration serves: its receiver chain's groups
// joined with its own path.
std::string minimal_api_path(std::string_view source, const CsharpRouteGroups& groups, std::size_t at,
                             std::string_view path) {
    const std::string prefix = chain_prefix(source, groups, chain_start(source, at, groups.comments), at);
    if (prefix.empty()) return std::string(path);
    const std::string_view group_prefixes[] = {prefix};
    return rooted(join_route_path(group_prefixes, path));
}

// The handler argument after a minimal-API path when it is a method's name,
// bare or qualified by its type (`GetAllItems`, `CatalogApi.GetAllItems`),
// and the last argument; none for a lambda or any other expression.
std::optional<CsharpRoutePrefixes::NamedHandler> named_handler(std::string_view text, std::size_t after_path) {
    std::size_t pos = skip_white_space(text, after_path);
    if (byte_at(text, pos) != ',') return std::nullopt;
    pos = skip_white_space(text, pos + 1);
    const std::string_view name = identifier_run(text, pos, ".");
    if (name.empty() || is_ascii_digit(name.front()) || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    if (byte_at(text, skip_white_space(text, pos + name.size())) != ')') return std::nullopt;
    CsharpRoutePrefixes::NamedHandler handler;
    const std::size_t dot = name.rfind('.');
    handler.method = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (dot != std::string_view::npos) {
        const std::string_view qualifier = name.substr(0, dot);
        handler.type = qualifier.substr(qualifier.rfind('.') == std::string_view::npos ? 0 : qualifier.rfind('.') + 1);
    }
    return handler;
}

}  // namespace

std::vector<CsharpRoute> csharp_routes_in(std::string_view text) {
    std::vector<CsharpRoute> routes;
    for (const RouteFinding& finding : route_findings(text)) routes.push_back(CsharpRoute{finding.method, finding.path});
    return routes;
}

CsharpRouteGroups csharp_route_groups(std::string_view source) {
    CsharpRouteGroups groups;
    // Only a file that maps routes follows receiver chains.
    if (source.find(".Map") == std::string_view::npos) return groups;
    groups.comments = source_layout(source, literal_syntax_of("csharp")).comments;
    SpanCursor comments{groups.comments};
    for_each_occurrence(source, map_group_call, [&](std::size_t at) {
        const std::size_t open = at + map_group_call.size();
        if (span_holding(comments, at)) return open;
        const std::size_t quote = skip_white_space(source, open);
        if (byte_at(source, quote) == '"') {
            if (const auto literal = read_quoted_literal(source, quote)) groups.map_groups.emplace_back(at, literal->body);
        }
        return open;
    });
    // In file order, so that a group made from an earlier group's variable
    // extends that prefix.
    for (const auto& [at, path] : groups.map_groups) {
        const std::size_t start = chain_start(source, at, groups.comments);
        const std::string_view variable = assigned_variable(source, start);
        if (variable.empty()) continue;
        std::string prefix = chain_prefix(source, groups, start, at + 1);
        if (prefix.size() <= max_prefix_bytes) {
            groups.prefixes[std::string(variable)] = std::move(prefix);
        } else {
            groups.prefixes.erase(std::string(variable));
        }
    }
    return groups;
}

std::size_t add_csharp_route_type(TSNode type, std::size_t parent, const SourceText& source,
                                  CsharpRoutePrefixes& prefixes) {
    prefixes.types.push_back(CsharpRoutePrefixes::Type{parent, type_route_template(type, source),
                                                       field_text(type, "name", source), controller_name(type, source)});
    return prefixes.types.size() - 1;
}

void add_csharp_route_method(TSNode method, std::size_t type_index, NodeId id, const SourceText& source,
                             CsharpRoutePrefixes& prefixes) {
    prefixes.methods.push_back(CsharpRoutePrefixes::Method{ts_node_start_byte(method), ts_node_end_byte(method),
                                                           type_index, field_text(method, "name", source), id});
}

void scan_csharp_routes(TSNode declaration, const SourceText& source, const CsharpRouteGroups& groups,
                        CsharpRoutePrefixes& prefixes, NodeId handler, RepoId repo, FileParse& out) {
    const std::string_view text = node_text(declaration, source);
    if (text.empty()) return;
    const auto base = static_cast<std::size_t>(text.data() - source.bytes.data());
    // The method this scan is the scan of; none when it scans a type.
    const CsharpRoutePrefixes::Method* scanned = method_at(prefixes, base);
    if (scanned != nullptr && scanned->start != base) scanned = nullptr;
    for (const RouteFinding& finding : route_findings(text)) {
        const std::size_t at = base + finding.at;
        const bool minimal_api = finding.form == RouteForm::MinimalApi;
        const CsharpRoutePrefixes::Method* method = minimal_api ? nullptr : method_at(prefixes, at);
        if (!minimal_api && method == nullptr) {
            // A type's own [Route] keeps its template as written.
            make_route_node(finding.method, finding.path, handler, repo, out);
            continue;
        }
        auto [served, made] = prefixes.served_paths.try_emplace(at);
        if (made) {
            served->second = minimal_api ? minimal_api_path(source.bytes, groups, at, finding.path)
                                         : method_route_path(prefixes, *method, finding);
        }
        if (!served->second) continue;
        make_route_node(finding.method, *served->second, handler, repo, out);
        if (!minimal_api || scanned == nullptr) continue;
        if (auto named = named_handler(text, finding.after_path)) {
            named->edge = out.edges.size() - 1;
            named->registering = static_cast<std::size_t>(scanned - prefixes.methods.data());
            prefixes.named_handlers.push_back(*named);
        }
    }
}

void redirect_named_csharp_handlers(const CsharpRoutePrefixes& prefixes, FileParse& out) {
    if (prefixes.named_handlers.empty()) return;
    std::unordered_multimap<std::string_view, std::size_t> methods_by_name;
    for (std::size_t index = 0; index < prefixes.methods.size(); ++index) {
        methods_by_name.emplace(prefixes.methods[index].action, index);
    }
    const auto type_name = [&](std::size_t type) {
        return type < prefixes.types.size() ? prefixes.types[type].name : std::string_view{};
    };
    for (const CsharpRoutePrefixes::NamedHandler& named : prefixes.named_handlers) {
        const std::size_t registering_type = prefixes.methods[named.registering].type;
        std::optional<NodeId> in_own_type;
        std::optional<NodeId> anywhere;
        bool one_anywhere = true;
        const auto [first, last] = methods_by_name.equal_range(named.method);
        for (auto entry = first; entry != last; ++entry) {
            const CsharpRoutePrefixes::Method& method = prefixes.methods[entry->second];
            if (!named.type.empty() && type_name(method.type) != named.type) continue;
            if (method.type == registering_type) in_own_type = method.id;
            if (anywhere && *anywhere != method.id) one_anywhere = false;
            anywhere = method.id;
        }
        const std::optional<NodeId> target = in_own_type ? in_own_type : (one_anywhere ? anywhere : std::nullopt);
        if (target) out.edges[named.edge].to = *target;
    }
}

}  // namespace tarnwick
