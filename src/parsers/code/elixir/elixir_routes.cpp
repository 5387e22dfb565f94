#include "parsers/code/elixir/elixir_routes.h"

#include <array>
#include <vector>

#include "parsers/code/elixir/elixir_parser.h"
#include "parsers/code/frame/parser_frame.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> kVerbs = {"get", "post", "put", "patch", "delete", "options", "head"};
constexpr std::array<std::string_view, 5> kResourceMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};

// Blocks whose statements are the router's own when the block is: the
// routes of a scope, of a live session, of a dev-only `if`, of a resource.
constexpr std::array<std::string_view, 5> kRouteBlocks = {"scope", "live_session", "resources", "if", "unless"};

// The name a call is made through (`get` of `get "/x", C, :x`); empty for
// remote calls (`Routes.get(...)`), other targets and other nodes.
std::string_view call_word(TSNode node, const SourceText& source) {
    if (!has_kind(node, "call")) return {};
    const auto target = field_node(node, "target");
    if (!target || !has_kind(*target, "identifier")) return {};
    return node_text(*target, source);
}

std::optional<TSNode> first_argument(TSNode call) {
    const auto arguments = elixir_call_arguments(call);
    if (!arguments) return std::nullopt;
    return first_named_child(*arguments);
}

// The bytes between the quotes of a double-quoted string literal, as written
// (escapes and interpolations kept); none for any other node, a heredoc or a
// literal the parser had to repair.
std::optional<std::string_view> string_body(TSNode node, const SourceText& source) {
    if (!has_kind(node, "string") || ts_node_has_error(node)) return std::nullopt;
    const std::string_view text = node_text(node, source);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"' || text.starts_with("\"\"\"")) return std::nullopt;
    return text.substr(1, text.size() - 2);
}

// Whether the module body uses a router: `use Phoenix.Router`, `use
// Plug.Router` (an alias whose last segment is Router) or `use MyAppWeb,
// :router`, as a statement of the body itself.
bool uses_router(TSNode body, const SourceText& source) {
    for (const TSNode statement : named_children(body)) {
        if (call_word(statement, source) != "use") continue;
        const auto arguments = elixir_call_arguments(statement);
        if (!arguments) continue;
        for (const TSNode argument : named_children(*arguments)) {
            const std::string_view text = node_text(argument, source);
            if (has_kind(argument, "alias") && (text == "Router" || text.ends_with(".Router"))) return true;
            if (has_kind(argument, "atom") && text == ":router") return true;
        }
    }
    return false;
}

// The path prefix of a scope: its first argument when that is a string, or
// the string of a leading `path:` option; empty otherwise.
std::string_view scope_prefix(TSNode scope, const SourceText& source) {
    const auto first = first_argument(scope);
    if (!first) return {};
    if (const auto body = string_body(*first, source)) return *body;
    if (!has_kind(*first, "keywords")) return {};
    for (const TSNode pair : named_children(*first)) {
        const std::string_view key = trim_whitespace(field_text(pair, "key", source));
        const auto value = field_node(pair, "value");
        if (key == "path:" && value) return string_body(*value, source).value_or(std::string_view{});
    }
    return {};
}

// Whether the text may hold a module that uses a router: uses_router takes
// only an alias whose text ends in "Router" or the atom ":router", both read
// from the text itself. A file with neither word is not walked at all.
bool may_use_router(std::string_view text) {
    return text.find("Router") != npos || text.find(":router") != npos;
}

struct RouteScan {
    const SourceText& source;
    NodeId module_id = 0;
    RepoId repo = 0;
    FileParse& parse;
    RouteKeySet made{};
    std::vector<std::string_view> scopes{};  // the non-empty prefixes around the node visited
};

// The handler a verb's line names: the last ":name" written after the path
// on the verb's line, within the call; none when the path does not close on
// the line the verb starts.
std::string_view verb_handler(const RouteScan& scan, TSNode call, TSNode path) {
    const std::string_view text = scan.source.bytes;
    const std::size_t start = ts_node_start_byte(call);
    const std::size_t path_end = ts_node_end_byte(path);
    const std::size_t call_end = ts_node_end_byte(call);
    if (path_end > call_end || call_end > text.size()) return {};
    if (text.substr(start, path_end - start).find('\n') != npos) return {};
    const std::string_view rest = text.substr(path_end, call_end - path_end);
    const std::string_view line = rest.substr(0, rest.find('\n'));
    for (std::size_t pos = line.size(); pos > 0; --pos) {
        if (line[pos - 1] == ':' && byte_at(line, pos) && is_identifier_byte(line[pos])) return identifier_run(line, pos);
    }
    return {};
}

void make_route(RouteScan& scan, std::string_view method, std::string_view path, std::string_view handler) {
    const auto route = make_scanned_route_once(method, join_scope_path(scan.scopes, path), scan.repo, scan.parse, scan.made);
    if (route && !handler.empty())
        add_unresolved_ref(scan.parse, *route, scan.module_id, BareCall{std::string(handler)}, edge_category::HANDLED_BY);
}

// The routes of a verb or resources statement of a router.
void statement_routes(RouteScan& scan, TSNode call, std::string_view word) {
    const bool resources = word == "resources";
    if (!resources && !is_one_of(word, kVerbs)) return;
    const auto first = first_argument(call);
    if (!first) return;
    const auto path = string_body(*first, scan.source);
    if (!path) return;
    if (resources) {
        for (const std::string_view method : kResourceMethods) make_route(scan, method, *path, {});
        return;
    }
    make_route(scan, ascii_upper(word), *path, verb_handler(scan, call, *first));
}

// A node waiting on the walk's stack. For a do or else block, `registers`
// says whether its statements are the router's; for any other node, whether
// the node is such a statement. An entry with `restore_scopes` set only
// leaves a scope: it takes the prefix stack back to that many entries.
struct RouteStep {
    TSNode node;
    bool registers = false;
    std::optional<std::size_t> restore_scopes{};
};

}  // namespace

std::string join_scope_path(std::span<const std::string_view> scopes, std::string_view path) {
    std::string out;
    for (const std::string_view prefix : scopes) {
        if (prefix.empty()) continue;
        if (prefix.front() != '/') out += '/';
        out += prefix.substr(0, skip_bytes_back(prefix, prefix.size(), "/"));
    }
    if (path.empty() || path.front() != '/') out += '/';
    out += path;
    return out;
}

void scan_elixir_routes(TSNode root, const SourceText& source, NodeId module_id, RepoId repo, FileParse& parse) {
    if (!may_use_router(source.bytes)) return;
    RouteScan scan{source, module_id, repo, parse};
    ChildCursor cursor(root);
    std::vector<RouteStep> stack{{root}};
    std::vector<TSNode> children;
    while (!stack.empty()) {
        const RouteStep step = stack.back();
        stack.pop_back();
        if (step.restore_scopes) {
            scan.scopes.resize(*step.restore_scopes);
            continue;
        }
        const bool block = has_any_kind(step.node, {"do_block", "else_block"});
        const std::string_view word = call_word(step.node, source);
        if (!block && step.registers) statement_routes(scan, step.node, word);
        children.clear();
        append_named_children(cursor, step.node, children);
        bool block_registers = block && step.registers;
        if (!block && !word.empty()) {
            const auto body = first_named_child_of_kind(step.node, "do_block");
            if (word == "defmodule") block_registers = body && uses_router(*body, source);
            else block_registers = step.registers && is_one_of(word, kRouteBlocks);
            if (word == "scope" && body) {
                stack.push_back({step.node, false, scan.scopes.size()});
                const std::string_view prefix = scope_prefix(step.node, source);
                if (!prefix.empty()) scan.scopes.push_back(prefix);
            }
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            const bool registers = block ? block_registers : block_registers && has_kind(*child, "do_block");
            stack.push_back({*child, registers});
        }
    }
}

}  // namespace tarnwick
