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

// The recognised method names among comma-separated members, in order
// ("'get', \"POST\", 'TRACE'" gives GET and POST).
std::vector<std::string> verbs_among(std::string_view members) {
    std::vector<std::string> methods;
    while (true) {
        const auto comma = members.find(',');
        std::string_view piece = members.substr(0, comma);
        piece = trim_whitespace(trim_char(trim_char(trim_whitespace(piece), '\''), '"'));
        std::string method = ascii_upper(piece);
        if (is_route_verb(method)) methods.push_back(std::move(method));
        if (comma == std::string_view::npos) break;
        members.remove_prefix(comma + 1);
    }
    return methods;
}

// Whether the text before `at` ends an argument list's opening or a
// previous argument: "(" or "," and white space.
bool begins_argument(std::string_view arguments, std::size_t at) {
    const std::string_view before = trim_whitespace_end(arguments.substr(0, at));
    return before.ends_with('(') || before.ends_with(',');
}

// The members of the methods argument when it is written as a tuple or a
// set (methods=("GET", "POST"), methods={"POST"}, methods=("POST",)): the
// text between its brackets. None when the first methods= argument is
// written otherwise (a list, a name) or its bracket never closes.
std::optional<std::string_view> methods_tuple_or_set(std::string_view arguments) {
    constexpr std::string_view keyword = "methods";
    for (std::size_t at = arguments.find(keyword); at != std::string_view::npos;
         at = arguments.find(keyword, at + 1)) {
        if (!begins_argument(arguments, at)) continue;
        std::size_t pos = skip_white_space(arguments, at + keyword.size());
        if (pos >= arguments.size() || arguments[pos] != '=' || arguments.substr(pos).starts_with("==")) continue;
        pos = skip_white_space(arguments, pos + 1);
        if (pos >= arguments.size() || (arguments[pos] != '(' && arguments[pos] != '{')) return std::nullopt;
        const auto close = arguments.find(arguments[pos] == '(' ? ')' : '}', pos + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return arguments.substr(pos + 1, close - pos - 1);
    }
    return std::nullopt;
}

// The methods a decorator head stands for; route takes them from its
// arguments; any other head is no route.
std::optional<std::vector<std::string>> head_methods(std::string_view head, std::string_view arguments) {
    const auto dot = head.rfind('.');
    const std::string last = ascii_upper(dot == std::string_view::npos ? head : head.substr(dot + 1));
    if (last == "ROUTE") return route_methods(arguments);
    if (is_route_verb(last)) return std::vector<std::string>{last};
    return std::nullopt;
}

}  // namespace

std::vector<std::string> route_methods(std::string_view arguments) {
    const std::vector<std::string> fallback{"GET"};
    const auto keyword = arguments.find("methods");
    if (keyword == std::string_view::npos) return fallback;
    if (const auto members = methods_tuple_or_set(arguments)) {
        std::vector<std::string> methods = verbs_among(*members);
        if (!methods.empty()) return methods;
    }
    const auto open = arguments.find('[', keyword + 7);
    if (open == std::string_view::npos) return fallback;
    const auto close = arguments.find(']', open);
    if (close == std::string_view::npos) return fallback;
    std::vector<std::string> methods = verbs_among(arguments.substr(open + 1, close - open - 1));
    return methods.empty() ? fallback : methods;
}

void python_decorator_routes(TSNode decorator, NodeId handler, const PythonFile& file, PythonState& state) {
    std::string_view text = node_text(decorator, file.input.source);
    text.remove_prefix(std::min(text.find_first_not_of('@'), text.size()));
    text = trim_whitespace(text);
    const auto paren = text.find('(');
    if (paren == std::string_view::npos) return;
    const auto methods = head_methods(text.substr(0, paren), text.substr(paren));
    if (!methods) return;
    // Every path these decorators serve begins with "/"; any other first
    // literal is no path ("@patch('random.randint')" is a test double,
    // "@app.route(PATH, methods=['POST'])" names its path elsewhere).
    const auto path = first_quoted_literal(text.substr(paren + 1));
    if (!path || !path->starts_with('/')) return;
    for (const std::string& method : *methods) make_route_node(method, *path, handler, file.input.repo, state.parse);
}

}  // namespace tarnwick
