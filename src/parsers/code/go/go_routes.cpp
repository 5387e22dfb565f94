/*
 * Finds HTTP route registrations in one Go function body and records each as a ROUTE node. The
 * walk runs in source order. Group declarations store a joined prefix per variable, and later
 * calls on that variable put the prefix before their literal path. Each registration pushes a node
 * with a JSON method cell, plus an unresolved HANDLED_BY reference when the handler is a name or a
 * selector on a name.
 */
#include "parsers/code/go/go_routes.h"

#include <vector>

#include "text/json_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

struct GoHandler {
    std::string text;
    CallQualifier qualifier;
};

// A plain name, or a selector on a plain name; nothing for anything else.
std::optional<GoHandler> route_handler(TSNode argument, const SourceText& source) {
    // A bare h gives text h with no receiver, and h.List gives text h.List with receiver h; a func
    // literal, a call such as wrap(h) or a deeper selector gives nothing.
    if (has_kind(argument, "identifier")) {
        const std::string_view name = node_text(argument, source);
        return GoHandler{std::string(name), call_qualifier(ReceiverForm::None, {}, name)};
    }
    if (!has_kind(argument, "selector_expression")) return std::nullopt;
    const auto operand = field_node(argument, "operand");
    const auto field = field_node(argument, "field");
    if (!operand || !field || !has_kind(*operand, "identifier")) return std::nullopt;
    const std::string_view base = node_text(*operand, source);
    const std::string_view name = node_text(*field, source);
    std::string text(base);
    text.append(".").append(name);
    return GoHandler{std::move(text), call_qualifier(ReceiverForm::Identifier, base, name)};
}

std::string route_method_json(std::string_view method, const std::optional<GoHandler>& handler,
                              std::string_view file, std::uint64_t line, std::uint64_t col) {
    std::string json = "{\"method\":\"";
    append_json_escaped(json, method);
    json += "\",\"handler\":";
    if (handler) {
        json += '"';
        append_json_escaped(json, handler->text);
        json += '"';
    } else {
        json += "null";
    }
    json += ",\"file\":\"";
    append_json_escaped(json, file);
    json += "\",\"line\":" + std::to_string(line) + ",\"col\":" + std::to_string(col) + "}";
    return json;
}

struct RouteScan {
    const GoFile& file;
    GoState& state;
    GoGroupPrefixes prefixes;
};

std::optional<TSNode> selector_of(TSNode call) {
    const auto function = field_node(call, "function");
    if (!function || !has_kind(*function, "selector_expression")) return std::nullopt;
    return function;
}

void add_go_route(TSNode call, std::string_view method, RouteScan& scan) {
    const SourceText& source = scan.file.input.source;
    const auto selector = selector_of(call);
    const auto router = selector ? field_node(*selector, "operand") : std::nullopt;
    // Only calls on a plain variable count, so s.router.GET(...) records nothing, and the path
    // must be a literal first argument.
    if (!router || !has_kind(*router, "identifier")) return;
    const auto literal = go_first_argument_literal(call, source);
    if (!literal) return;
    // A router variable stored earlier as a group gets its prefix; any other variable gets none,
    // and the literal stays as written.
    const auto prefix = scan.prefixes.find(std::string(node_text(*router, source)));
    const std::string path =
        go_join_route_path(prefix == scan.prefixes.end() ? std::string_view{} : prefix->second, *literal);
    const std::string qname = "route:" + path;
    // The id depends on the path alone, so GET and POST on /users share one ROUTE id, while each
    // registration pushes its own Node.
    const NodeId id = code_node_id(scan.file.input.repo, node_kind::ROUTE, qname);

    std::optional<GoHandler> handler;
    const auto arguments = field_node(call, "arguments");
    const std::vector<TSNode> args = named_children(*arguments);
    if (args.size() >= 2) handler = route_handler(args[1], source);

    const std::string payload = route_method_json(method, handler, scan.file.input.rel_path,
                                                  start_line_1based(call), start_col_1based(call));
    scan.state.parse.nodes.push_back(Node{id, scan.file.input.repo, Confidence::Strong,
                                          {Cell{cell_type::ROUTE_METHOD, CellPayload{JsonPayload{payload}}}}});
    // routes collects the methods per id. The nav entry is added only while that set is still
    // empty, which is on the id's first registration in the file.
    auto& methods = scan.state.routes[id];
    if (methods.empty()) add_node(scan.state.parse.nav, id, path, qname, node_kind::ROUTE, std::nullopt);
    methods.emplace(method);
    if (handler)
        add_unresolved_ref(scan.state.parse, id, scan.file.module_id, std::move(handler->qualifier),
                           edge_category::HANDLED_BY);
}

// variable := receiver.Group("prefix", ...)
void group_rule(TSNode declaration, RouteScan& scan) {
    // Only a single identifier assigned a single call whose selector field is exactly Group
    // counts. api := r.Group("/api") stores /api, and then v1 := api.Group("v1") joins to /api/v1.
    const SourceText& source = scan.file.input.source;
    const auto left = field_node(declaration, "left");
    const auto right = field_node(declaration, "right");
    if (!left || !right) return;
    const std::vector<TSNode> lefts = named_children(*left);
    const std::vector<TSNode> rights = named_children(*right);
    if (lefts.size() != 1 || rights.size() != 1) return;
    if (!has_kind(lefts[0], "identifier") || !has_kind(rights[0], "call_expression")) return;
    const auto selector = selector_of(rights[0]);
    if (!selector || field_text(*selector, "field", source) != "Group") return;
    std::string_view parent;
    const auto operand = field_node(*selector, "operand");
    if (operand && has_kind(*operand, "identifier")) {
        const auto found = scan.prefixes.find(std::string(node_text(*operand, source)));
        // An operand that is not a known group variable leaves the parent prefix empty, so the
        // group's literal is stored as written.
        if (found != scan.prefixes.end()) parent = found->second;
    }
    const auto literal = go_first_argument_literal(rights[0], source);
    if (!literal) return;
    std::string joined = go_join_route_path(parent, *literal);
    scan.prefixes[std::string(node_text(lefts[0], source))] = std::move(joined);
}

// r.HandleFunc("/p", h).Methods("GET", "post"): one registration per literal.
void methods_chain(TSNode outer, RouteScan& scan) {
    const SourceText& source = scan.file.input.source;
    const auto selector = selector_of(outer);
    const auto inner = selector ? field_node(*selector, "operand") : std::nullopt;
    // outer is X.Methods(...), and X must itself be a Handle or HandleFunc call, which
    // registration_rule does not register on its own.
    if (!inner || !has_kind(*inner, "call_expression")) return;
    const auto inner_selector = selector_of(*inner);
    if (!inner_selector) return;
    const std::string_view name = field_text(*inner_selector, "field", source);
    if (name != "Handle" && name != "HandleFunc") return;
    const auto arguments = field_node(outer, "arguments");
    if (!arguments) return;
    // Each string-literal argument is upper-cased into one registration, so "post" gives POST; a
    // chain with no literal arguments registers nothing.
    for (const TSNode argument : named_children(*arguments)) {
        const auto literal = go_string_literal(argument, source);
        if (!literal) continue;
        add_go_route(*inner, ascii_upper(*literal), scan);
    }
}

bool first_argument_is_rooted_path(TSNode call, const SourceText& source) {
    const auto literal = go_first_argument_literal(call, source);
    return literal && literal->starts_with('/');
}

bool has_lower_after_first(std::string_view name) {
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'a' && name[i] <= 'z') return true;
    return false;
}

// One call expression; under_methods tells whether it is the operand of a
// .Methods selector (that chain registers it instead).
void registration_rule(TSNode call, bool under_methods, RouteScan& scan) {
    const SourceText& source = scan.file.input.source;
    const auto selector = selector_of(call);
    if (!selector) return;
    const auto field = field_node(*selector, "field");
    if (!field) return;
    const std::string_view name = node_text(*field, source);
    if (name == "Methods") {
        methods_chain(call, scan);
        return;
    }
    if (name == "HandleFunc" || name == "Handle") {
        // Handle and HandleFunc register as ANY, but only with a literal path starting with '/'
        // and only when no .Methods chain wraps them.
        if (under_methods || !first_argument_is_rooted_path(call, source)) return;
        add_go_route(call, "ANY", scan);
        return;
    }
    const auto method = go_route_method(name);
    if (!method) return;
    const auto operand = field_node(*selector, "operand");
    // Method-named calls on client-like receivers, such as client.Get(url), are not routes;
    // go_http_client_call covers them.
    if (operand && has_kind(*operand, "identifier") && is_go_http_client_receiver(node_text(*operand, source))) return;
    // Title-case names also need a rooted literal path, so m.Get("key") is skipped while
    // e.GET("users", h) is registered.
    if (has_lower_after_first(name) && !first_argument_is_rooted_path(call, source)) return;
    add_go_route(call, *method, scan);
}

// Whether the node is the operand of a selector whose field is "Methods".
bool is_methods_selector(TSNode selector, const SourceText& source) {
    return has_kind(selector, "selector_expression") && field_text(selector, "field", source) == "Methods";
}

}  // namespace

std::optional<std::string_view> go_route_method(std::string_view name) {
    struct Row {
        std::string_view upper, title, method;
    };
    static constexpr Row rows[] = {
        {"GET", "Get", "GET"},          {"POST", "Post", "POST"},   {"PUT", "Put", "PUT"},
        {"PATCH", "Patch", "PATCH"},    {"DELETE", "Delete", "DELETE"}, {"HEAD", "Head", "HEAD"},
        {"OPTIONS", "Options", "OPTIONS"},
    };
    for (const Row& row : rows)
        if (name == row.upper || name == row.title) return row.method;
    if (name == "All") return "ANY";
    return std::nullopt;
}

std::string go_join_route_path(std::string_view prefix, std::string_view path) {
    if (prefix.empty()) return std::string(path);
    // The router serves a group's paths from the root whether or not its
    // prefix was written with the leading "/".
    std::string joined = prefix.starts_with('/') ? "" : "/";
    // A group root path gives the prefix alone, with its trailing slash kept: ("/api/", "/") gives
    // /api/.
    if (path == "/") return joined.append(prefix);
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    joined.append(prefix);
    // The prefix's trailing slashes are dropped, and a '/' is added only when the path lacks one,
    // so ("api/", "users") gives /api/users.
    if (!path.starts_with('/')) joined += '/';
    joined.append(path);
    return joined;
}

void scan_go_routes(TSNode body, const GoFile& file, GoState& state) {
    // Group prefixes start empty for each body, so a group made in another function is not applied
    // here.
    RouteScan scan{file, state, {}};
    const SourceText& source = file.input.source;
    // Depth first in source order, the node before its descendants, with the
    // parent kept beside each entry (asking the tree for a parent costs a
    // walk down from the root).
    struct Entry {
        TSNode node;
        bool under_methods;
    };
    ChildCursor cursor(body);
    std::vector<Entry> stack{{body, false}};
    std::vector<TSNode> children;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const TSNode node = entry.node;
        // Function literals are skipped along with everything inside them, so a route registered
        // in a closure is not recorded.
        if (has_kind(node, "func_literal")) continue;
        // A group declaration is handled before its children are queued, so registrations later in
        // source order see its prefix.
        if (has_kind(node, "short_var_declaration")) group_rule(node, scan);
        else if (has_kind(node, "call_expression")) registration_rule(node, entry.under_methods, scan);
        children.clear();
        append_named_children(cursor, node, children);
        // Children of a .Methods selector are flagged, including the inner call that is its
        // operand, so that call is not also registered as ANY.
        const bool methods_parent = is_methods_selector(node, source);
        // Children are pushed in reverse so the first child is popped first, which keeps source
        // order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, methods_parent});
    }
}

}  // namespace tarnwick
