#include "parsers/code/php/php_routes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

// The quoted-string, needle and bracket searches of one text. Everything kept
// here depends only on the text, so one scanner serves every pass over it.
struct PhpScanner {
    std::string_view text;
    QuoteReader quotes;
    BracketMatcher brackets;
    BracketMatcher parens;
};

PhpScanner php_scanner(std::string_view text) {
    return PhpScanner{text, quote_reader(text, "'\""), bracket_matcher(text, {"[", "]", "'\""}),
                      bracket_matcher(text, {"(", ")", "'\""})};
}

// php_first_quoted over the text from `from`, in offsets of the whole text.
std::optional<PhpDelimited> first_quoted_from(PhpScanner& scanner, std::size_t from) {
    const auto literal = literal_from(scanner.quotes, from);
    if (!literal) return std::nullopt;
    return PhpDelimited{literal->body, literal->open + literal->body.size() + 2};
}

// php_bracket_body of the text from `at`, in offsets of the whole text.
std::optional<PhpDelimited> bracket_body_from(PhpScanner& scanner, std::size_t at) {
    if (at + 1 >= scanner.text.size() || scanner.text[at] != '[') return std::nullopt;
    const std::size_t close = matching_close(scanner.brackets, at);
    if (close == npos) return std::nullopt;
    return PhpDelimited{scanner.text.substr(at + 1, close - at - 1), close + 1};
}

std::string_view last_backslash_segment(std::string_view text) {
    const std::size_t slash = text.rfind('\\');
    return slash == npos ? text : text.substr(slash + 1);
}

// --- route attributes -----------------------------------------------------

constexpr std::string_view route_attribute = "#[Route(";

// The methods of one attribute's list: the quoted strings between "[" and
// "]", read without escapes.
std::vector<std::string> attribute_method_list(std::string_view list) {
    std::vector<std::string> methods;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const char c = list[pos];
        if (c != '\'' && c != '"') {
            ++pos;
            continue;
        }
        const std::size_t close = list.find(c, pos + 1);
        if (close == npos) {
            ++pos;
            continue;
        }
        if (close > pos + 1) methods.push_back(ascii_upper(list.substr(pos + 1, close - pos - 1)));
        pos = close + 1;
    }
    return methods;
}

struct AttributeSearch {
    PhpScanner scanner;
    ForwardSearch methods_key;
    ForwardSearch list_open;
    ForwardSearch list_close;
};

// The methods named by "methods: [...]" inside the argument text that starts
// at `arguments`: the first "[" after "methods:" and the first "]" after it,
// both before the attribute's closing parenthesis.
std::vector<std::string> attribute_methods(AttributeSearch& search, std::size_t arguments) {
    const std::string_view text = search.scanner.text;
    const std::size_t key = find_forward(search.methods_key, arguments);
    if (key == npos) return {};
    const std::size_t close_paren = matching_close(search.scanner.parens, arguments - 1);
    const std::size_t end = close_paren == npos ? text.size() : close_paren;
    const std::size_t list_start = key + std::string_view("methods:").size();
    if (list_start > end) return {};
    const std::size_t open = find_forward(search.list_open, list_start);
    if (open == npos || open >= end) return {};
    const std::size_t close = find_forward(search.list_close, open + 1);
    if (close == npos || close >= end) return {};
    return attribute_method_list(text.substr(open + 1, close - open - 1));
}

// --- text passes ----------------------------------------------------------

struct VerbPattern {
    std::string_view pattern;
    std::string_view method;
};

constexpr std::array<VerbPattern, 7> facade_verbs = {{
    {"Route::get(", "GET"},
    {"Route::post(", "POST"},
    {"Route::put(", "PUT"},
    {"Route::patch(", "PATCH"},
    {"Route::delete(", "DELETE"},
    {"Route::options(", "OPTIONS"},
    {"Route::any(", "ANY"},
}};

constexpr std::array<VerbPattern, 7> chained_verbs = {{
    {"->get(", "GET"},
    {"->post(", "POST"},
    {"->put(", "PUT"},
    {"->patch(", "PATCH"},
    {"->delete(", "DELETE"},
    {"->options(", "OPTIONS"},
    {"->any(", "ANY"},
}};

constexpr std::array<std::string_view, 5> resource_methods = {"GET", "POST", "PUT", "PATCH", "DELETE"};

struct RouteHandler {
    std::string controller;
    std::string method;
};

// 'Controller@method' (the controller possibly namespace-qualified).
std::optional<RouteHandler> at_sign_handler(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == npos) return std::nullopt;
    return RouteHandler{std::string(trim_whitespace(last_backslash_segment(text.substr(0, at)))),
                        std::string(trim_whitespace(text.substr(at + 1)))};
}

// [Controller::class, 'method'].
std::optional<RouteHandler> array_handler(std::string_view body) {
    const std::size_t comma = body.find(',');
    if (comma == npos) return std::nullopt;
    std::string_view controller = trim_whitespace(body.substr(0, comma));
    while (controller.ends_with("::class")) controller.remove_suffix(std::string_view("::class").size());
    controller = last_backslash_segment(trim_whitespace(controller));
    return RouteHandler{std::string(controller),
                        std::string(trim_quotes(trim_whitespace(body.substr(comma + 1))))};
}

// The handler written after a facade call's path, from `pos` on.
std::optional<RouteHandler> php_route_handler(PhpScanner& scanner, std::size_t pos) {
    const std::string_view text = scanner.text;
    pos = text.find_first_not_of(" \t\n\f\r,", pos);
    if (pos == npos) return std::nullopt;
    if (text[pos] == '\'' || text[pos] == '"') {
        const auto quoted = first_quoted_from(scanner, pos);
        if (!quoted) return std::nullopt;
        return at_sign_handler(quoted->content);
    }
    if (text[pos] == '[') {
        const auto body = bracket_body_from(scanner, pos);
        if (!body) return std::nullopt;
        return array_handler(body->content);
    }
    return std::nullopt;
}

// --- router receivers -----------------------------------------------------

template <class Sorted, class Value>
bool holds(const Sorted& sorted, const Value& value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Variables and properties that hold a router: $app->get(...),
// $this->router->post(...).
constexpr std::array<std::string_view, 5> router_names = {"router", "route", "routes", "app", "group"};

// What the group callbacks of a file receive: the variable each callback
// names first, and the argument lists of callbacks that name none (Slim binds
// $this to the group inside them), as sorted disjoint spans.
struct GroupCallbacks {
    std::vector<std::string_view> names;  // sorted, each once
    std::vector<std::pair<std::size_t, std::size_t>> bound_spans;  // ["(", ")"] (")" the text's end when unclosed)
};

// Where a callback may start: every whole word `function` or `fn`, as
// (offset, length), in text order.
std::vector<std::pair<std::size_t, std::size_t>> callback_keywords(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> keywords;
    for (const std::string_view word : {std::string_view("function"), std::string_view("fn")}) {
        for_each_occurrence(text, word, [&](std::size_t at) {
            const std::size_t end = at + word.size();
            if (is_word_start(text, at, "$") && !(byte_at(text, end) && is_identifier_byte(text[end])))
                keywords.emplace_back(at, word.size());
            return end;
        });
    }
    std::sort(keywords.begin(), keywords.end());
    return keywords;
}

// A parameter's type before its variable: names, namespace separators,
// nullable and union marks, white space.
constexpr std::string_view parameter_type_bytes = "\\?| \t\r\n\f";
constexpr std::size_t max_callback_head_bytes = 256;

// The offset after the type written from `pos` on (pos itself when none):
// where the parameter's "$" stands, if it has one.
std::size_t parameter_type_end(std::string_view head, std::size_t pos) {
    while (pos < head.size() && (is_identifier_byte(head[pos]) || is_one_of(head[pos], parameter_type_bytes))) ++pos;
    return pos;
}

// Adds the span of a ->group( call's arguments; the calls come in text
// order, so a span starting inside the last one widens it.
void add_bound_span(GroupCallbacks& callbacks, std::size_t open, std::size_t close) {
    auto& spans = callbacks.bound_spans;
    if (!spans.empty() && open <= spans.back().second) spans.back().second = std::max(spans.back().second, close);
    else spans.emplace_back(open, close);
}

// Types whose values register routes: FastRoute hands its callbacks a
// RouteCollector (`simpleDispatcher(function (RouteCollector $r) {...})`),
// Slim a RouteCollectorProxy, others a Router.
constexpr std::array<std::string_view, 5> router_type_names = {
    "RouteCollector", "RouteCollectorProxy", "RouteCollectorProxyInterface", "Router", "RouterInterface"};

// The last segment of a parameter's type (`?\FastRoute\RouteCollector` gives
// RouteCollector); empty for a union or no type.
std::string_view type_name(std::string_view type) {
    type = trim_whitespace(type);
    if (type.starts_with('?')) type.remove_prefix(1);
    if (type.find('|') != std::string_view::npos) return {};
    return last_backslash_segment(type);
}

// Adds the variable of every parameter, in the bounded head of each callback
// or function, whose type is a router's: such a variable registers routes
// wherever the file uses it.
void add_router_typed_parameters(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& keywords,
                                 std::vector<std::string_view>& names) {
    for (const auto& [at, length] : keywords) {
        const std::string_view head = text.substr(at + length, max_callback_head_bytes);
        const std::size_t open = head.find('(');
        if (open == std::string_view::npos) continue;
        std::size_t pos = open + 1;
        while (pos < head.size() && head[pos] != ')') {
            const std::size_t type_start = pos;
            pos = parameter_type_end(head, pos);
            if (byte_at(head, pos) != '$') break;
            const std::string_view name = identifier_run(head, pos + 1);
            if (!name.empty() && is_one_of(type_name(head.substr(type_start, pos - type_start)), router_type_names)) {
                names.push_back(name);
            }
            pos += 1 + name.size();
            // On to the next parameter: past a default value, at the next ",".
            while (pos < head.size() && head[pos] != ',' && head[pos] != ')') ++pos;
            if (byte_at(head, pos) == ',') ++pos;
        }
    }
}

// The callback of every ->group( call: the first `function (` or `fn (` in
// its argument list, and the variable its first parameter names (after a
// type, if any); and every parameter typed as a router.
GroupCallbacks group_callbacks(PhpScanner& scanner) {
    const std::string_view text = scanner.text;
    GroupCallbacks callbacks;
    const auto keywords = callback_keywords(text);
    add_router_typed_parameters(text, keywords, callbacks.names);
    constexpr std::string_view pattern = "->group(";
    for_each_occurrence(text, pattern, [&](std::size_t at) {
        const std::size_t open = at + pattern.size() - 1;
        const std::size_t matched = matching_close(scanner.parens, open);
        const std::size_t close = matched == npos ? text.size() : matched;
        const auto keyword = std::lower_bound(keywords.begin(), keywords.end(), std::pair{open, std::size_t{0}});
        if (keyword == keywords.end() || keyword->first >= close) return open + 1;
        // Nested ->group( calls may reach the same callback: its parameters
        // are read within a bounded window, so each costs little however many.
        const std::string_view head = text.substr(keyword->first + keyword->second, max_callback_head_bytes);
        std::size_t pos = skip_bytes(head, 0, " \t\r\n\f");
        if (byte_at(head, pos) != '(') return open + 1;
        pos = skip_bytes(head, pos + 1, " \t\r\n\f");
        if (byte_at(head, pos) == ')') {
            add_bound_span(callbacks, open, close);
            return open + 1;
        }
        pos = parameter_type_end(head, pos);
        if (byte_at(head, pos) != '$') return open + 1;
        const std::string_view name = identifier_run(head, pos + 1);
        if (!name.empty()) callbacks.names.push_back(name);
        return open + 1;
    });
    std::sort(callbacks.names.begin(), callbacks.names.end());
    callbacks.names.erase(std::unique(callbacks.names.begin(), callbacks.names.end()), callbacks.names.end());
    return callbacks;
}

// Whether `$this` at `pos` is the group a parameterless callback is bound to.
bool inside_bound_callback(const GroupCallbacks& callbacks, std::size_t pos) {
    const auto& spans = callbacks.bound_spans;
    auto after = std::upper_bound(spans.begin(), spans.end(), std::pair{pos, npos});
    return after != spans.begin() && pos < std::prev(after)->second;
}

// The "(" of every call made on a router, sorted.
struct RouterCalls {
    std::vector<std::size_t> facade;   // the call right after "Route::"
    std::vector<std::size_t> chained;  // "->name(" chained after it, or after a router variable or property
};

// A getter of a router (getRoutes, getContainer) returns something else:
// the calls chained after it are not the router's.
bool is_getter(std::string_view name) {
    return name.size() > 3 && name.starts_with("get") && name[3] >= 'A' && name[3] <= 'Z';
}

// Follows the chain of calls that starts with the name at `pos`, up to a
// getter.
void follow_chain(PhpScanner& scanner, std::size_t pos, bool facade, RouterCalls& calls) {
    const std::string_view text = scanner.text;
    while (true) {
        const std::string_view name = identifier_run(text, pos);
        const std::size_t open = pos + name.size();
        if (name.empty() || byte_at(text, open) != '(' || is_getter(name)) return;
        (facade ? calls.facade : calls.chained).push_back(open);
        facade = false;
        const std::size_t close = matching_close(scanner.parens, open);
        if (close == npos) return;
        pos = skip_bytes(text, close + 1, " \t\r\n\f");
        if (!starts_at(text, pos, "->")) return;
        pos += 2;
    }
}

RouterCalls router_calls(PhpScanner& scanner) {
    const std::string_view text = scanner.text;
    const GroupCallbacks callbacks = group_callbacks(scanner);
    RouterCalls calls;
    for_each_occurrence(text, "Route::", [&](std::size_t at) {
        if (is_word_start(text, at, "$")) follow_chain(scanner, at + 7, true, calls);
        return at + 7;
    });
    for_each_occurrence(text, "->", [&](std::size_t at) {
        const std::string_view name = identifier_run_back(text, at);
        const std::size_t start = at - name.size();
        const auto before = byte_before(text, start);
        bool router = false;
        if (before == '$') {
            router = is_one_of(name, router_names) ||
                     holds(callbacks.names, name) ||
                     (name == "this" && inside_bound_callback(callbacks, start));
        } else if (before == '>' && start >= 2 && text[start - 2] == '-') {
            router = is_one_of(name, router_names);
        }
        if (router && !name.empty()) follow_chain(scanner, at + 2, false, calls);
        return at + 2;
    });
    std::sort(calls.facade.begin(), calls.facade.end());
    std::sort(calls.chained.begin(), calls.chained.end());
    return calls;
}

// The string literal that is the whole argument after `open` (a "(" or a
// ","): white space, the literal, white space, then "," or ")". None for an
// argument that is anything else ('/a' . $x, self::$dir.'/f', $path).
std::optional<PhpDelimited> literal_argument(PhpScanner& scanner, std::size_t open) {
    const std::string_view text = scanner.text;
    const std::size_t at = skip_bytes(text, open + 1, " \t\r\n\f");
    const auto quote = byte_at(text, at);
    if (quote != '\'' && quote != '"') return std::nullopt;
    const auto literal = first_quoted_from(scanner, at);
    if (!literal) return std::nullopt;
    const auto after = byte_at(text, skip_bytes(text, literal->end, " \t\r\n\f"));
    if (after != ',' && after != ')') return std::nullopt;
    return literal;
}

// Every occurrence of the pattern (ending in "(") that is one of `calls` and
// whose first argument is a string literal: on_path(literal) runs for it and
// the search goes on after the literal. Most files make no router call: they
// are not searched for the pattern at all.
template <class OnPath>
void each_router_call(PhpScanner& scanner, std::string_view pattern, const std::vector<std::size_t>& calls,
                      OnPath&& on_path) {
    if (calls.empty()) return;
    for_each_occurrence(scanner.text, pattern, [&](std::size_t at) {
        const std::size_t open = at + pattern.size() - 1;
        if (!holds(calls, open)) return open + 1;
        const auto path = literal_argument(scanner, open);
        if (!path) return open + 1;
        on_path(*path);
        return path->end;
    });
}

void facade_pass(PhpScanner& scanner, const RouterCalls& calls, NodeId module_id, RepoId repo, FileParse& out) {
    for (const VerbPattern& verb : facade_verbs) {
        each_router_call(scanner, verb.pattern, calls.facade, [&](const PhpDelimited& path) {
            const NodeId route = make_scanned_route_node(verb.method, path.content, repo, out);
            const auto handler = php_route_handler(scanner, path.end);
            if (handler && !handler->controller.empty() && !handler->method.empty()) {
                add_unresolved_ref(out, route, module_id, AttributeCall{handler->controller, handler->method},
                                   edge_category::HANDLED_BY);
            }
        });
    }
}

void resource_pass(PhpScanner& scanner, const RouterCalls& calls, std::string_view pattern, RepoId repo, FileParse& out) {
    each_router_call(scanner, pattern, calls.facade, [&](const PhpDelimited& name) {
        for (const std::string_view method : resource_methods) make_scanned_route_node(method, name.content, repo, out);
    });
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Slim-style $app->get('/path', ...): only absolute paths, so that a router's
// own getters ($route->get('name')) make no route.
void chained_verb_pass(PhpScanner& scanner, const RouterCalls& calls, RepoId repo, FileParse& out) {
    for (const VerbPattern& verb : chained_verbs) {
        each_router_call(scanner, verb.pattern, calls.chained, [&](const PhpDelimited& path) {
            if (is_absolute_path(path.content)) make_scanned_route_node(verb.method, path.content, repo, out);
        });
    }
}

// $app->map(['GET', 'POST'], '/path', ...): the method list, then the path
// as the second argument.
void method_list_pass(PhpScanner& scanner, const RouterCalls& calls, RepoId repo, FileParse& out) {
    constexpr std::string_view pattern = "->map(";
    if (calls.chained.empty()) return;
    for_each_occurrence(scanner.text, pattern, [&](std::size_t at) {
        const std::size_t open = at + pattern.size() - 1;
        if (!holds(calls.chained, open)) return open + 1;
        const auto list = bracket_body_from(scanner, open + 1);
        if (!list) return open + 1;
        const std::size_t comma = skip_bytes(scanner.text, list->end, " \t\r\n\f");
        if (byte_at(scanner.text, comma) != ',') return open + 1;
        const auto path = literal_argument(scanner, comma);
        if (!path) return open + 1;
        if (!is_absolute_path(path->content)) return path->end;
        std::string_view methods = list->content;
        while (true) {
            const std::size_t split = methods.find(',');
            const std::string_view piece = trim_quotes(trim_whitespace(methods.substr(0, split)));
            if (!piece.empty()) make_scanned_route_node(ascii_upper(piece), path->content, repo, out);
            if (split == npos) break;
            methods.remove_prefix(split + 1);
        }
        return path->end;
    });
}

}  // namespace

std::optional<PhpDelimited> php_first_quoted(std::string_view text) {
    PhpScanner scanner = php_scanner(text);
    return first_quoted_from(scanner, 0);
}

std::optional<PhpDelimited> php_bracket_body(std::string_view text) {
    PhpScanner scanner = php_scanner(text);
    return bracket_body_from(scanner, 0);
}

void scan_php_route_attributes(TSNode declaration, const SourceText& source, NodeId handler, RepoId repo, FileParse& out) {
    const std::string_view text = node_text(declaration, source);
    AttributeSearch search{php_scanner(text), forward_search(text, "methods:"), forward_search(text, "["),
                           forward_search(text, "]")};
    for_each_occurrence(search.scanner.text, route_attribute, [&](std::size_t at) {
        const std::size_t arguments = at + route_attribute.size();
        const auto path = first_quoted_from(search.scanner, arguments);
        if (!path) return arguments;
        const std::vector<std::string> methods = attribute_methods(search, arguments);
        if (methods.empty()) make_route_node("ANY", path->content, handler, repo, out);
        for (const std::string& method : methods) make_route_node(method, path->content, handler, repo, out);
        return path->end;
    });
}

void scan_php_route_text(std::string_view source, NodeId module_id, RepoId repo, FileParse& out) {
    PhpScanner scanner = php_scanner(source);
    const RouterCalls calls = router_calls(scanner);
    facade_pass(scanner, calls, module_id, repo, out);
    resource_pass(scanner, calls, "Route::resource(", repo, out);
    resource_pass(scanner, calls, "Route::apiResource(", repo, out);
    chained_verb_pass(scanner, calls, repo, out);
    method_list_pass(scanner, calls, repo, out);
}

}  // namespace tarnwick
