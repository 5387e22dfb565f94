#include "parsers/code/swift/swift_routes.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "model/endpoint.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// The method a body sets on its request, or nothing when it sets none with a
// literal. Among sibling statements the last one written wins: the walk
// visits later siblings first and stops at the first assignment that passes.
std::optional<std::string> explicit_http_method(TSNode body, const SourceText& source) {
    static constexpr std::array<std::string_view, 7> methods = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};
    static constexpr std::string_view suffix = ".httpMethod";
    std::optional<std::string> found;
    walk_named_depth_first(body, [&](TSNode node) {
        if (found) return false;
        if (!has_kind(node, "assignment")) return true;
        const std::string_view target = trim_whitespace_end(field_text(node, "target", source));
        const auto result = field_node(node, "result");
        if (!target.ends_with(suffix) || !result || !has_kind(*result, "line_string_literal")) return true;
        std::string method = ascii_upper(trim_whitespace(swift_string_literal_text(*result, source).text));
        for (const std::string_view known : methods) {
            if (method == known) {
                found = std::move(method);
                return false;
            }
        }
        return true;
    });
    return found;
}

bool is_url_call(TSNode node, const SourceText& source) {
    if (!has_kind(node, "call_expression")) return false;
    const auto callee = first_named_child(node);
    return callee && has_kind(*callee, "simple_identifier") && node_text(*callee, source) == "URL";
}

// The closing ")" of every registration's "(", as a scan starting just after
// that "(" finds it: depth 1 at the start, double-quoted strings stepped over
// (a backslash makes the next byte ordinary), "(" adds one, ")" at depth 1
// closes, any other ")" subtracts one; a string never closed closes nothing.
//
// Such scans are not run one per registration: that would read the rest of
// the text once per match when lists stay open. A pass from one "(" pairs
// the brackets of every later "(" it reaches outside a string, since a scan
// starting there sees the same strings from then on. Only a "(" the pass
// reads inside a string needs a pass of its own, so one pass usually serves
// the whole file.
struct ArgumentLists {
    std::vector<std::size_t> opens;   // sorted offsets of the registrations' "("
    std::vector<std::size_t> closes;  // the matching ")", npos when none
    std::vector<bool> paired;         // a pass has reached the "(" outside strings

    std::optional<std::size_t> close_of(std::size_t open) const {
        const auto at = std::lower_bound(opens.begin(), opens.end(), open);
        if (at == opens.end() || *at != open) return std::nullopt;
        const std::size_t close = closes[static_cast<std::size_t>(at - opens.begin())];
        if (close == std::string_view::npos) return std::nullopt;
        return close;
    }
};

// One pass from the "(" of opens[first]: pairs every registration "(" it
// reads outside strings with its ")"; stops at the end of the text or at a
// string that is never closed.
void pair_from(std::string_view text, std::size_t first, ArgumentLists& lists) {
    // Registrations still open, innermost last, each with the count of other
    // "(" opened inside it and not closed yet; the bottom entry stands for
    // the brackets outside every registration.
    struct Open {
        std::size_t index;
        std::size_t plain_inside;
    };
    std::vector<Open> stack{{std::string_view::npos, 0}};
    std::size_t next = first;
    for (std::size_t i = lists.opens[first]; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const auto literal = read_quoted_literal(text, i);
            if (!literal) return;
            i = literal->end - 1;
            continue;
        }
        if (c != '(' && c != ')') continue;
        while (next < lists.opens.size() && lists.opens[next] < i) ++next;
        if (c == '(') {
            if (next < lists.opens.size() && lists.opens[next] == i) {
                lists.paired[next] = true;
                stack.push_back({next, 0});
            } else {
                ++stack.back().plain_inside;
            }
        } else if (stack.back().plain_inside > 0) {
            --stack.back().plain_inside;
        } else if (stack.size() > 1) {
            lists.closes[stack.back().index] = i;
            stack.pop_back();
        }
    }
}

ArgumentLists pair_argument_lists(std::string_view text, std::vector<std::size_t> opens) {
    std::sort(opens.begin(), opens.end());
    ArgumentLists lists{std::move(opens), {}, {}};
    lists.closes.assign(lists.opens.size(), std::string_view::npos);
    lists.paired.assign(lists.opens.size(), false);
    for (std::size_t k = 0; k < lists.opens.size(); ++k)
        if (!lists.paired[k]) pair_from(text, k, lists);
    return lists;
}

// Every double-quoted string of the arguments as written, joined with "/"
// (empty strings take part): a component ":id" stays a parameter, "*" and
// "**" stay wildcards.
std::string joined_segments(std::string_view arguments) {
    std::string joined;
    bool first = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != '"') continue;
        const auto literal = read_quoted_literal(arguments, i);
        if (!literal) break;  // never closed: no later quote can close either
        if (!first) joined += '/';
        first = false;
        joined += literal->body;
        i = literal->end - 1;
    }
    return joined;
}

}  // namespace

SwiftStringContent swift_string_literal_text(TSNode literal, const SourceText& source) {
    SwiftStringContent content;
    for (const TSNode part : named_children(literal)) {
        const std::string_view kind = node_kind_text(part);
        if (kind == "line_str_text") {
            content.text += node_text(part, source);
        } else if (kind == "interpolated_expression") {
            content.text += "${\u2026}";
            content.interpolated = true;
        }
    }
    return content;
}

std::optional<TSNode> first_swift_string_literal(TSNode node) {
    std::optional<TSNode> found;
    walk_named_in_order(node, [&](TSNode candidate) {
        if (found) return false;
        if (has_kind(candidate, "line_string_literal")) {
            found = candidate;
            return false;
        }
        return true;
    });
    return found;
}

void detect_swift_url_endpoints(TSNode body, NodeId caller, const ParseInput& input, FileParse& out,
                                EndpointSet& endpoints) {
    const SourceText& source = input.source;
    const std::optional<std::string> explicit_method = explicit_http_method(body, source);
    const std::string method = explicit_method.value_or("GET");
    frame_stack_walk(body, {"class_declaration", "function_declaration"}, [&](TSNode node) {
        if (!is_url_call(node, source)) return;
        const auto literal = first_swift_string_literal(node);
        if (!literal) return;
        const SwiftStringContent content = swift_string_literal_text(*literal, source);
        const auto path = url_path(content.text);
        if (!path) return;
        const Confidence confidence =
            explicit_method || content.interpolated ? Confidence::Medium : Confidence::Strong;
        add_endpoint(http_client_call(node, method, *path, confidence, input), caller, input.repo, out, endpoints);
    });
}

void scan_swift_vapor_routes(std::string_view text, RepoId repo, FileParse& out) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> verbs = {{
        {".get(", "GET"},
        {".post(", "POST"},
        {".put(", "PUT"},
        {".patch(", "PATCH"},
        {".delete(", "DELETE"},
        {".head(", "HEAD"},
        {".options(", "OPTIONS"},
    }};
    std::vector<std::size_t> opens;
    for (const auto& verb : verbs)
        for_each_occurrence(text, verb.first, [&](std::size_t pos) {
            opens.push_back(pos + verb.first.size() - 1);
            return pos + verb.first.size();
        });
    const ArgumentLists lists = pair_argument_lists(text, std::move(opens));
    std::set<std::string> made;
    for (const auto& [pattern, method] : verbs) {
        for_each_occurrence(text, pattern, [&, &pattern = pattern, &method = method](std::size_t pos) {
            const std::size_t open_end = pos + pattern.size();
            const auto close = lists.close_of(open_end - 1);
            if (!close || *close == open_end) return open_end;
            const std::string joined = joined_segments(text.substr(open_end, *close - open_end));
            if (!joined.empty()) {
                const std::string path = "/" + joined;
                if (made.insert(route_qualified_name(method, path)).second) make_scanned_route_node(method, path, repo, out);
            }
            return *close + 1;
        });
    }
}

}  // namespace tarnwick
