#include "parsers/code/python/python_routes.h"

#include <algorithm>
#include <array>
#include <optional>

#include "parsers/code/python/python_calls.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> route_verbs = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};

bool is_route_verb(std::string_view upper) {
    for (const std::string_view verb : route_verbs) {
        if (verb == upper) return true;
    }
    return false;
}

// The recognised method name a member of a methods collection is written
// as ("'get'" gives GET, "'TRACE'" none).
std::optional<std::string> member_verb(std::string_view member) {
    member = trim_whitespace(trim_char(trim_char(trim_whitespace(member), '\''), '"'));
    std::string method = ascii_upper(member);
    if (!is_route_verb(method)) return std::nullopt;
    return method;
}

// Whether a node is a collection literal whose members are read as method
// names: a list, tuple or set, or a parenthesised single member
// (methods=("POST")).
bool is_methods_literal(TSNode node) {
    return has_any_kind(node, {"list", "tuple", "set", "parenthesized_expression"});
}

// The collection literal a methods= value holds: the value itself, or the
// one literal a call is given (tuple(["PUT"]), sorted(["PUT"]): Flask takes
// any iterable of names); none for a name or any other expression.
std::optional<TSNode> methods_literal(TSNode value) {
    if (is_methods_literal(value)) return value;
    if (!has_kind(value, "call")) return std::nullopt;
    const auto arguments = python_field(value, PythonField::arguments);
    if (!arguments || !has_kind(*arguments, "argument_list")) return std::nullopt;
    const std::vector<TSNode> positional = positional_arguments(*arguments);
    std::vector<TSNode> members;
    for (const TSNode argument : positional) {
        if (!has_kind(argument, "comment")) members.push_back(argument);
    }
    if (members.size() != 1 || !is_methods_literal(members.front())) return std::nullopt;
    return members.front();
}

// The value of the call's own keyword argument methods=; none when the call
// has none. Comments, strings and other arguments never stand for it.
std::optional<TSNode> methods_argument(TSNode call, const SourceText& source) {
    const auto arguments = python_field(call, PythonField::arguments);
    if (!arguments || !has_kind(*arguments, "argument_list")) return std::nullopt;
    for (const TSNode argument : named_children(*arguments)) {
        if (!has_kind(argument, "keyword_argument")) continue;
        if (python_field_text(argument, PythonField::name, source) != "methods") continue;
        return python_field(argument, PythonField::value);
    }
    return std::nullopt;
}

// The call a decorator applies (app.route("/x") of @app.route("/x")); none
// for a decorator that is no call.
std::optional<TSNode> decorator_call(TSNode decorator) {
    for (const TSNode child : named_children(decorator)) {
        if (has_kind(child, "comment")) continue;
        if (has_kind(child, "call")) return child;
        return std::nullopt;
    }
    return std::nullopt;
}

// The methods a decorator head stands for; route takes them from its
// arguments; any other head is no route.
std::optional<std::vector<std::string>> head_methods(std::string_view head, std::optional<TSNode> call,
                                                    const SourceText& source) {
    const auto dot = head.rfind('.');
    const std::string last = ascii_upper(dot == std::string_view::npos ? head : head.substr(dot + 1));
    if (last == "ROUTE") return route_call_methods(call, source);
    if (is_route_verb(last)) return std::vector<std::string>{last};
    return std::nullopt;
}

}  // namespace

std::vector<std::string> route_call_methods(std::optional<TSNode> call, const SourceText& source) {
    const std::vector<std::string> fallback{"GET"};
    const auto value = call ? methods_argument(*call, source) : std::nullopt;
    const auto literal = value ? methods_literal(*value) : std::nullopt;
    if (!literal) return fallback;
    std::vector<std::string> methods;
    for (const TSNode member : named_children(*literal)) {
        if (has_kind(member, "comment")) continue;
        if (auto verb = member_verb(node_text(member, source))) methods.push_back(std::move(*verb));
    }
    return methods.empty() ? fallback : methods;
}

void python_decorator_routes(TSNode decorator, NodeId handler, const PythonFile& file, PythonState& state) {
    std::string_view text = node_text(decorator, file.input.source);
    text.remove_prefix(std::min(text.find_first_not_of('@'), text.size()));
    text = trim_whitespace(text);
    const auto paren = text.find('(');
    if (paren == std::string_view::npos) return;
    const auto methods = head_methods(text.substr(0, paren), decorator_call(decorator), file.input.source);
    if (!methods) return;
    // Every path these decorators serve begins with "/"; any other first
    // literal is no path ("@patch('random.randint')" is a test double,
    // "@app.route(PATH, methods=['POST'])" names its path elsewhere).
    const auto path = first_quoted_literal(text.substr(paren + 1));
    if (!path || !path->starts_with('/')) return;
    for (const std::string& method : *methods) make_route_node(method, *path, handler, file.input.repo, state.parse);
}

}  // namespace tarnwick
