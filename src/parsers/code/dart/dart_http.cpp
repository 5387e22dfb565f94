/*
 * Finds outgoing HTTP calls in a Dart member body and records each as an endpoint the caller
 * calls. The body is walked and every node goes through one rule: a receiver that names a client,
 * a selector whose first identifier is an HTTP verb, and a selector holding a string literal. The
 * literal becomes a path, which is kept only if it starts with '/', and the endpoint takes the
 * verb in upper case with Strong confidence.
 */
#include "parsers/code/dart/dart_http.h"

#include <array>
#include <string>

#include "model/endpoint.h"
#include "parsers/code/dart/dart_syntax.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> kClientVerbs = {"get", "post", "put", "patch", "delete", "head", "options"};

bool is_client_verb(std::string_view verb) {
    for (const std::string_view known : kClientVerbs)
        if (known == verb) return true;
    return false;
}

// A call whose first three named children are a client receiver, a selector
// naming the verb and a selector holding a path literal.
void client_call_rule(TSNode node, NodeId caller, const ParseInput& input, FileParse& parse,
                      EndpointSet& endpoints) {
    // Fewer than three named children cannot hold the receiver, verb and argument selectors.
    if (ts_node_named_child_count(node) < 3) return;
    const TSNode receiver = ts_node_named_child(node, 0);
    const TSNode verb_selector = ts_node_named_child(node, 1);
    const TSNode arguments = ts_node_named_child(node, 2);
    if (!has_kind(receiver, "identifier") || !has_kind(verb_selector, "selector") || !has_kind(arguments, "selector"))
        return;
    if (!is_dart_http_client_receiver(node_text(receiver, input.source))) return;
    const auto verb_text = dart_first_identifier_text(verb_selector, input.source);
    if (!verb_text) return;
    // Lowered so that "GET" and "get" both match the lower-case verb list.
    const std::string verb = ascii_lower(*verb_text);
    if (!is_client_verb(verb)) return;
    const auto literal = dart_first_of_kind(arguments, "string_literal");
    if (!literal) return;
    std::string url = dart_string_template_text(*literal, input.source);
    // An empty template reading falls back to the literal's raw text with its quotes trimmed.
    if (url.empty()) url = std::string(trim_quotes(node_text(*literal, input.source)));
    url = std::string(without_host_expression(url));
    if (url.empty() || url.front() != '/') return;
    add_endpoint(http_client_call(node, ascii_upper(verb), url, Confidence::Strong, input), caller, input.repo, parse,
                 endpoints);
}

}  // namespace

bool is_dart_http_client_receiver(std::string_view receiver) {
    // Leading underscores are dropped; an all-underscore name gives npos, which std::min clamps to
    // an empty name. Example: "_userApi" becomes "userapi", which ends with "api".
    const std::string name = ascii_lower(receiver.substr(std::min(receiver.find_first_not_of('_'), receiver.size())));
    if (name.empty()) return false;
    return name.find("dio") != std::string::npos || name == "http" || name.ends_with("client") || name.ends_with("api");
}

void detect_dart_http_calls(TSNode body, NodeId caller, const ParseInput& input, FileParse& parse,
                            EndpointSet& endpoints) {
    frame_stack_walk(body, {"function_expression"},
                     [&](TSNode node) { client_call_rule(node, caller, input, parse, endpoints); });
}

}  // namespace tarnwick
