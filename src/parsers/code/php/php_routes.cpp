#include "parsers/code/php/php_routes.h"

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

// Every occurrence of the pattern whose argument text holds a quoted string:
// on_quoted(string) runs for it and the search goes on after the string;
// without one it goes on just after the pattern.
template <class OnQuoted>
void each_quoted_argument(PhpScanner& scanner, std::string_view pattern, OnQuoted&& on_quoted) {
    for_each_occurrence(scanner.text, pattern, [&](std::size_t at) {
        const std::size_t after = at + pattern.size();
        const auto quoted = first_quoted_from(scanner, after);
        if (!quoted) return after;
        on_quoted(*quoted);
        return quoted->end;
    });
}

void facade_pass(PhpScanner& scanner, NodeId module_id, RepoId repo, FileParse& out) {
    for (const VerbPattern& verb : facade_verbs) {
        each_quoted_argument(scanner, verb.pattern, [&](const PhpDelimited& path) {
            const NodeId route = make_scanned_route_node(verb.method, path.content, repo, out);
            const auto handler = php_route_handler(scanner, path.end);
            if (handler && !handler->controller.empty() && !handler->method.empty()) {
                add_unresolved_ref(out, route, module_id, AttributeCall{handler->controller, handler->method},
                                   edge_category::HANDLED_BY);
            }
        });
    }
}

void resource_pass(PhpScanner& scanner, std::string_view pattern, RepoId repo, FileParse& out) {
    each_quoted_argument(scanner, pattern, [&](const PhpDelimited& name) {
        for (const std::string_view method : resource_methods) make_scanned_route_node(method, name.content, repo, out);
    });
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Slim-style $app->get('/path', ...): only absolute paths, so that
// $request->get('name') makes no route.
void chained_verb_pass(PhpScanner& scanner, RepoId repo, FileParse& out) {
    for (const VerbPattern& verb : chained_verbs) {
        each_quoted_argument(scanner, verb.pattern, [&](const PhpDelimited& path) {
            if (is_absolute_path(path.content)) make_scanned_route_node(verb.method, path.content, repo, out);
        });
    }
}

void method_list_pass(PhpScanner& scanner, RepoId repo, FileParse& out) {
    constexpr std::string_view pattern = "->map(";
    ForwardSearch comma_search = forward_search(scanner.text, ",");
    for_each_occurrence(scanner.text, pattern, [&](std::size_t at) {
        const std::size_t after = at + pattern.size();
        const auto list = bracket_body_from(scanner, after);
        if (!list) return after;
        const std::size_t comma = find_forward(comma_search, list->end);
        if (comma == npos) return after;
        const auto path = first_quoted_from(scanner, comma + 1);
        if (!path) return after;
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
    facade_pass(scanner, module_id, repo, out);
    resource_pass(scanner, "Route::resource(", repo, out);
    resource_pass(scanner, "Route::apiResource(", repo, out);
    chained_verb_pass(scanner, repo, out);
    method_list_pass(scanner, repo, out);
}

}  // namespace tarnwick
