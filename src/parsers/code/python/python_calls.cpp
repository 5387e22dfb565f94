#include "parsers/code/python/python_calls.h"

#include "model/endpoint.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// The receiver an HTTP-client call is made on: a name, or the last part of
// an attribute (self.session gives session).
std::optional<std::string_view> client_receiver_name(TSNode object, const SourceText& source) {
    if (has_kind(object, "identifier")) return node_text(object, source);
    if (has_kind(object, "attribute")) {
        if (const auto last = field_node(object, "attribute")) return node_text(*last, source);
    }
    return std::nullopt;
}

struct ClientRequest {
    std::string method;
    TSNode url_argument;
};

std::optional<ClientRequest> client_request(TSNode call, TSNode callee, const SourceText& source) {
    const auto object = field_node(callee, "object");
    const auto attribute = field_node(callee, "attribute");
    if (!object || !attribute) return std::nullopt;
    const auto receiver = client_receiver_name(*object, source);
    if (!receiver || !is_http_client_receiver(*receiver)) return std::nullopt;
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return std::nullopt;
    const std::vector<TSNode> positional = positional_arguments(*arguments);
    const std::string verb = ascii_lower(node_text(*attribute, source));
    if (is_http_verb(verb) && !positional.empty()) return ClientRequest{ascii_upper(verb), positional[0]};
    if (verb == "request" && !positional.empty()) {
        const std::string method = ascii_upper(trim_whitespace(python_url_literal(positional[0], source).first));
        if (is_http_verb(ascii_lower(method)) && positional.size() >= 2) return ClientRequest{method, positional[1]};
    }
    return std::nullopt;
}

void http_client_step(TSNode call, NodeId caller, const PythonFile& file, PythonState& state) {
    const auto callee = field_node(call, "function");
    if (!callee || !has_kind(*callee, "attribute")) return;
    const auto request = client_request(call, *callee, file.input.source);
    if (!request) return;
    auto [url, confidence] = python_url_literal(request->url_argument, file.input.source);
    if (url.empty()) return;
    const auto path = url_path(url);
    if (!path) return;
    add_endpoint(http_client_call(call, request->method, *path, confidence, file.input), caller, file.input.repo,
                 state.parse, state.endpoints);
}

void data_access_step(TSNode call, NodeId caller, const PythonFile& file, PythonState& state) {
    const auto callee = field_node(call, "function");
    const auto arguments = field_node(call, "arguments");
    if (!callee || !arguments || !has_kind(*callee, "attribute")) return;
    if (field_text(*callee, "attribute", file.input.source) != "query") return;
    const std::vector<TSNode> positional = positional_arguments(*arguments);
    if (positional.empty() || !has_kind(positional[0], "identifier")) return;
    const auto entity = state.table_entities.find(std::string(node_text(positional[0], file.input.source)));
    if (entity == state.table_entities.end()) return;
    if (!state.data_access_pairs.insert({caller, entity->second}).second) return;
    state.parse.edges.push_back(Edge{caller, entity->second, edge_category::ACCESSES_DATA, Confidence::Medium});
}

bool is_url_pattern_function(std::string_view f) {
    return f == "url" || f == "path" || f == "re_path" || (f.size() >= 5 && f.ends_with(".path"));
}

void url_pattern_route(TSNode call, const PythonFile& file, PythonState& state) {
    const auto callee = field_node(call, "function");
    const auto arguments = field_node(call, "arguments");
    if (!callee || !arguments || !is_url_pattern_function(node_text(*callee, file.input.source))) return;
    std::string_view text = node_text(*arguments, file.input.source);
    if (text.empty()) return;
    const auto path = first_quoted_literal(text.substr(1));
    if (!path) return;
    make_scanned_route_node("ANY", *path, file.input.repo, state.parse);
}

}  // namespace

std::vector<TSNode> positional_arguments(TSNode argument_list) {
    std::vector<TSNode> positional;
    for (const TSNode child : named_children(argument_list)) {
        if (!has_kind(child, "keyword_argument")) positional.push_back(child);
    }
    return positional;
}

bool is_super_call(TSNode call, const SourceText& source) {
    const auto callee = field_node(call, "function");
    return callee && has_kind(*callee, "identifier") && node_text(*callee, source) == "super";
}

std::pair<std::string, Confidence> python_url_literal(TSNode argument, const SourceText& source) {
    std::string url;
    Confidence confidence = Confidence::Strong;
    if (!has_kind(argument, "string")) return {url, confidence};
    for (const TSNode part : named_children(argument)) {
        if (has_kind(part, "string_content")) {
            url += node_text(part, source);
        } else if (has_kind(part, "interpolation")) {
            url += "${\xE2\x80\xA6}";
            confidence = Confidence::Medium;
        }
    }
    return {url, confidence};
}

bool is_http_client_receiver(std::string_view receiver) {
    const auto start = receiver.find_first_not_of('_');
    const std::string name = ascii_lower(start == std::string_view::npos ? std::string_view{} : receiver.substr(start));
    return name == "api" || name == "http" || name == "httpx" || name == "requests" ||
           name.ends_with("client") || name.ends_with("session");
}

std::optional<std::string_view> first_quoted_literal(std::string_view text) {
    const auto literal = find_quoted_literal(text);
    if (!literal || literal->body.empty() || literal->body.size() > 256) return std::nullopt;
    return literal->body;
}

std::optional<CallQualifier> python_call_qualifier(TSNode call, const SourceText& source) {
    const auto callee = field_node(call, "function");
    if (!callee) return std::nullopt;
    if (has_kind(*callee, "identifier")) return BareCall{std::string(node_text(*callee, source))};
    if (!has_kind(*callee, "attribute")) return std::nullopt;
    const auto object = field_node(*callee, "object");
    const auto attribute = field_node(*callee, "attribute");
    if (!object || !attribute) return std::nullopt;
    std::string name(node_text(*attribute, source));
    if (has_kind(*object, "identifier")) {
        const std::string_view base = node_text(*object, source);
        if (base == "self") return SelfMethodCall{std::move(name)};
        return AttributeCall{std::string(base), std::move(name)};
    }
    if (has_kind(*object, "call") && is_super_call(*object, source)) return SuperMethodCall{std::move(name)};
    return ComplexReceiverCall{receiver_text(node_text(*object, source)), std::move(name)};
}

void python_call_step(TSNode call, NodeId caller, std::optional<NodeId> calling_class,
                      const PythonFile& file, PythonState& state) {
    http_client_step(call, caller, file, state);
    data_access_step(call, caller, file, state);
    if (auto qualifier = python_call_qualifier(call, file.input.source)) {
        state.pending_calls.push_back(PendingCall{calling_class, std::move(*qualifier), caller});
    }
}

void walk_python_calls(TSNode start, NodeId caller, std::optional<NodeId> calling_class,
                       const PythonFile& file, PythonState& state) {
    walk_named_depth_first(start, [&](TSNode node) {
        // Calls inside nested definitions belong to them, or to nobody.
        if (is_nested_definition(node)) return false;
        if (has_kind(node, "call")) python_call_step(node, caller, calling_class, file, state);
        return true;
    });
}

void python_url_patterns(TSNode start, const PythonFile& file, PythonState& state) {
    walk_named_depth_first(start, [&](TSNode node) {
        if (has_kind(node, "call")) url_pattern_route(node, file, state);
        return true;
    });
}

}  // namespace tarnwick
