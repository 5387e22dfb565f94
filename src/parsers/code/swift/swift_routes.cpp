#include "parsers/code/swift/swift_routes.h"

#include <algorithm>
#include <array>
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

// --- Vapor routes -----------------------------------------------------------

// The verbs of a route builder, in the order their routes are made.
constexpr std::array<std::string_view, 7> route_verbs = {"get", "post", "put", "patch", "delete", "head", "options"};

// Names that hold a route builder wherever they appear: Vapor's
// Application, its Routes, and the routes parameter of a RouteCollection.
constexpr std::array<std::string_view, 3> builder_names = {"app", "routes", "router"};

// A call made through a member (`receiver.name(...)`): the receiver
// expression and the member's name.
struct MemberCall {
    TSNode receiver;
    std::string_view name;
};

std::optional<MemberCall> member_call(TSNode node, const SourceText& source) {
    if (!has_kind(node, "call_expression")) return std::nullopt;
    const auto callee = first_named_child(node);
    if (!callee || !has_kind(*callee, "navigation_expression")) return std::nullopt;
    const auto receiver = field_node(*callee, "target");
    const auto suffix = field_node(*callee, "suffix");
    if (!receiver || !suffix) return std::nullopt;
    return MemberCall{*receiver, field_text(*suffix, "suffix", source)};
}

// A call of a route verb through a member: a registration when its receiver
// proves to be a route builder.
struct VerbCall {
    std::size_t verb = 0;  // the row in route_verbs
    TSNode call;
    TSNode receiver;
};

// What a file's routes are registered on, and the verb calls that may be
// registrations.
struct VaporCalls {
    std::vector<std::string_view> builders;  // variables holding a route builder (sorted once collected)
    std::vector<VerbCall> verb_calls;        // in text order
};

// A parameter of type RoutesBuilder: its internal name.
void add_builder_parameter(TSNode parameter, const SourceText& source, VaporCalls& calls) {
    std::string_view name;
    for (const TSNode child : named_children(parameter)) {
        if (has_kind(child, "simple_identifier")) {
            name = node_text(child, source);
            continue;
        }
        std::string_view type = trim_whitespace(node_text(child, source));
        for (const std::string_view keyword : {std::string_view("any "), std::string_view("some ")})
            if (type.starts_with(keyword)) type = trim_whitespace(type.substr(keyword.size()));
        if (type == "RoutesBuilder" && !name.empty()) calls.builders.push_back(name);
        return;
    }
}

// The parameters of the closure trailing a call.
void add_closure_parameters(TSNode call, const SourceText& source, VaporCalls& calls) {
    const auto suffix = first_named_child_of_kind(call, "call_suffix");
    const auto closure = suffix ? first_named_child_of_kind(*suffix, "lambda_literal") : std::nullopt;
    const auto type = closure ? field_node(*closure, "type") : std::nullopt;
    const auto parameters = type ? first_named_child_of_kind(*type, "lambda_function_type_parameters") : std::nullopt;
    if (!parameters) return;
    for (const TSNode parameter : named_children(*parameters)) {
        const std::string_view name = field_text(parameter, "name", source);
        if (!name.empty()) calls.builders.push_back(name);
    }
}

// The names bound to route builders (a RoutesBuilder parameter, a variable
// assigned from `.grouped(...)`, the closure parameter of `.group(...) { g in
// }`) and the verb calls of the whole file.
VaporCalls vapor_calls(TSNode root, const SourceText& source) {
    VaporCalls calls;
    walk_named_in_order(root, [&](TSNode node) {
        if (has_kind(node, "parameter")) {
            add_builder_parameter(node, source, calls);
        } else if (has_kind(node, "property_declaration")) {
            const auto value = field_node(node, "value");
            const auto assigned = value ? member_call(*value, source) : std::nullopt;
            const auto pattern = field_node(node, "name");
            const auto bound = pattern ? field_node(*pattern, "bound_identifier") : std::nullopt;
            if (assigned && assigned->name == "grouped" && bound) calls.builders.push_back(node_text(*bound, source));
        } else if (const auto call = member_call(node, source)) {
            if (call->name == "group") add_closure_parameters(node, source, calls);
            const auto verb = std::find(route_verbs.begin(), route_verbs.end(), call->name);
            if (verb != route_verbs.end())
                calls.verb_calls.push_back({static_cast<std::size_t>(verb - route_verbs.begin()), node, call->receiver});
        }
        return true;
    });
    std::sort(calls.builders.begin(), calls.builders.end());
    return calls;
}

// Whether the expression is a route builder: a builder name, a builder's
// `.routes`, or a builder's `.grouped(...)`.
bool is_route_builder(TSNode expression, const SourceText& source, const VaporCalls& calls) {
    while (true) {
        if (has_kind(expression, "simple_identifier")) {
            const std::string_view name = node_text(expression, source);
            return is_one_of(name, builder_names) || std::binary_search(calls.builders.begin(), calls.builders.end(), name);
        }
        if (has_kind(expression, "navigation_expression")) {
            const auto suffix = field_node(expression, "suffix");
            const auto target = field_node(expression, "target");
            if (!suffix || !target || field_text(*suffix, "suffix", source) != "routes") return false;
            expression = *target;
            continue;
        }
        const auto call = member_call(expression, source);
        if (!call || call->name != "grouped") return false;
        expression = call->receiver;
    }
}

// The path components of a registration: its leading unlabelled string
// literals as written, up to the first labelled argument (`use:`, any other)
// or literal that is a URL. Other unlabelled arguments add nothing. An
// argument list the parser had to repair (never closed) gives none.
std::vector<std::string_view> path_components(TSNode call, const SourceText& source) {
    std::vector<std::string_view> components;
    const auto suffix = first_named_child_of_kind(call, "call_suffix");
    const auto arguments = suffix ? first_named_child_of_kind(*suffix, "value_arguments") : std::nullopt;
    if (!arguments || ts_node_has_error(*arguments)) return components;
    for (const TSNode argument : named_children(*arguments)) {
        if (!has_kind(argument, "value_argument")) continue;
        if (field_node(argument, "name")) break;
        const auto value = field_node(argument, "value");
        if (!value || !has_kind(*value, "line_string_literal")) continue;
        const std::string_view text = node_text(*value, source);
        if (text.size() < 2 || text.front() != '"' || text.back() != '"') continue;
        const std::string_view body = text.substr(1, text.size() - 2);
        if (starts_with_url_scheme(body)) break;
        components.push_back(body);
    }
    return components;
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

void scan_swift_vapor_routes(TSNode root, const SourceText& source, RepoId repo, FileParse& out) {
    VaporCalls calls = vapor_calls(root, source);
    std::stable_sort(calls.verb_calls.begin(), calls.verb_calls.end(),
                     [](const VerbCall& a, const VerbCall& b) { return a.verb < b.verb; });
    RouteKeySet made;
    for (const VerbCall& verb_call : calls.verb_calls) {
        if (!is_route_builder(verb_call.receiver, source, calls)) continue;
        const std::vector<std::string_view> components = path_components(verb_call.call, source);
        std::string joined;
        for (std::size_t k = 0; k < components.size(); ++k) {
            if (k > 0) joined += '/';
            joined += components[k];
        }
        if (joined.empty()) continue;
        make_scanned_route_once(ascii_upper(route_verbs[verb_call.verb]), "/" + joined, repo, out, made);
    }
}

}  // namespace tarnwick
