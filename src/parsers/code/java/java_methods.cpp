#include "parsers/code/java/java_methods.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "model/endpoint.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 7> http_methods{"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};

std::optional<std::string> as_http_method(std::string_view name) {
    std::string upper = ascii_upper(name);
    for (const std::string_view method : http_methods)
        if (upper == method) return upper;
    return std::nullopt;
}

// Unqualified calls and calls on `this` name a method of the enclosing type
// (SelfMethod, where most languages record an unqualified call as Bare);
// "super" receivers are ComplexReceiver like any other expression.
CallQualifier java_call_qualifier(TSNode invocation, std::string_view name, const JavaFile& file) {
    const auto object = field_node(invocation, "object");
    if (!object) return call_qualifier(ReceiverForm::Self, {}, name);
    const std::string_view receiver = node_text(*object, file.input.source);
    if (receiver == "this") return call_qualifier(ReceiverForm::Self, receiver, name);
    if (has_kind(*object, "identifier")) return call_qualifier(ReceiverForm::Identifier, receiver, name);
    return call_qualifier(ReceiverForm::Other, receiver, name);
}

// Reactive chains: the HTTP method of a ...get().uri(...) or
// ...method(HttpMethod.X).uri(...) chain, looked for along the receivers of
// the uri call. Every "uri" call passed on the way has the same answer, which
// is remembered so that a long chain of uri calls is walked once.
struct ReactiveChains {
    std::unordered_map<const void*, std::optional<std::string>> by_uri_call;
};

std::optional<std::string> reactive_chain_method(TSNode uri_call, const JavaFile& file, ReactiveChains& chains) {
    if (const auto known = chains.by_uri_call.find(uri_call.id); known != chains.by_uri_call.end())
        return known->second;
    std::vector<const void*> uri_calls_passed{uri_call.id};
    std::optional<std::string> method;
    auto current = field_node(uri_call, "object");
    while (current && has_kind(*current, "method_invocation")) {
        if (const auto known = chains.by_uri_call.find(current->id); known != chains.by_uri_call.end()) {
            method = known->second;
            break;
        }
        const std::string_view name = field_text(*current, "name", file.input.source);
        if ((method = as_http_method(name))) break;
        if (name == "method" && (method = java_http_method_in_args(field_node(*current, "arguments"), file))) break;
        if (name == "uri") uri_calls_passed.push_back(current->id);
        current = field_node(*current, "object");
    }
    for (const void* id : uri_calls_passed) chains.by_uri_call[id] = method;
    return method;
}

// The HTTP method a client call names, decided by the called method's name.
std::optional<std::string> client_call_method(TSNode invocation, std::string_view name, const JavaFile& file,
                                              ReactiveChains& chains) {
    if (name == "exchange" || name == "execute")
        return java_http_method_in_args(field_node(invocation, "arguments"), file);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> prefixes{{
        {"getFor", "GET"}, {"postFor", "POST"}, {"patchFor", "PATCH"}, {"headFor", "HEAD"}, {"optionsFor", "OPTIONS"},
    }};
    for (const auto& [prefix, method] : prefixes)
        if (name.starts_with(prefix)) return std::string(method);
    if (name == "put") return std::string("PUT");
    if (name == "delete") return std::string("DELETE");
    if (name == "uri") return reactive_chain_method(invocation, file, chains);
    return std::nullopt;
}

struct ClientUrl {
    std::string url;
    Confidence confidence = Confidence::Strong;
};

// The URL of the first argument: a string literal as written, or a
// concatenation whose direct non-literal operands read as "${…}". A
// concatenation nested as the first operand is no base of the URL, so it
// gives nothing (rather than a path cut after it).
std::optional<ClientUrl> client_call_url(TSNode invocation, const JavaFile& file) {
    const auto arguments = field_node(invocation, "arguments");
    if (!arguments) return std::nullopt;
    const auto first = first_named_child(*arguments);
    if (!first) return std::nullopt;
    if (has_kind(*first, "string_literal"))
        return ClientUrl{std::string(trim_char(node_text(*first, file.input.source), '"')), Confidence::Strong};
    if (!has_kind(*first, "binary_expression")) return std::nullopt;
    ClientUrl concatenated{{}, Confidence::Medium};
    bool has_literal = false;
    const std::vector<TSNode> operands = named_children(*first);
    if (!operands.empty() && has_kind(operands.front(), "binary_expression")) return std::nullopt;
    for (const TSNode operand : operands) {
        if (has_kind(operand, "string_literal")) {
            concatenated.url += trim_char(node_text(operand, file.input.source), '"');
            has_literal = true;
        } else {
            concatenated.url += "${\u2026}";
        }
    }
    if (!has_literal) return std::nullopt;
    return concatenated;
}

void record_client_call(TSNode invocation, std::string_view name, NodeId caller, const JavaFile& file,
                        ReactiveChains& chains, JavaParse& out) {
    const auto method = client_call_method(invocation, name, file, chains);
    if (!method) return;
    const auto url = client_call_url(invocation, file);
    if (!url) return;
    auto path = url_path(url->url);
    if (!path) return;
    add_endpoint(http_client_call(invocation, *method, *path, url->confidence, file.input), caller, file.input.repo,
                 out.result, out.endpoints);
}

void walk_method_body(TSNode body, NodeId caller, const JavaFile& file, JavaParse& out) {
    ReactiveChains chains;
    // Calls inside nested methods, local classes and lambdas are not the
    // enclosing method's own; an anonymous class body is entered.
    frame_stack_walk(body, {"method_declaration", "class_declaration", "lambda_expression"}, [&](TSNode node) {
        if (!has_kind(node, "method_invocation")) return;
        const std::string_view name = field_text(node, "name", file.input.source);
        if (field_node(node, "name")) record_client_call(node, name, caller, file, chains, out);
        record_call(out.result, caller, java_call_qualifier(node, name, file));
    });
}

}  // namespace

std::string_view leading_ascii_letters(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_ascii_letter(text[n])) ++n;
    return text.substr(0, n);
}

std::optional<std::string> java_http_method_in_args(std::optional<TSNode> arguments, const JavaFile& file) {
    if (!arguments) return std::nullopt;
    constexpr std::string_view marker = "HttpMethod.";
    for (const TSNode argument : named_children(*arguments)) {
        const std::string_view text = node_text(argument, file.input.source);
        const std::size_t at = text.find(marker);
        if (at == std::string_view::npos) continue;
        if (auto method = as_http_method(leading_ascii_letters(text.substr(at + marker.size())))) return method;
    }
    return std::nullopt;
}

void walk_java_method(TSNode declaration, const Scope& type, std::size_t route_type, const JavaFile& file,
                      JavaParse& out) {
    if (!field_node(declaration, "name")) return;
    const std::string_view name = field_text(declaration, "name", file.input.source);
    const Scope method =
        add_definition_node(declaration, name, node_kind::METHOD, type, edge_category::DEFINES, file.input, out.result);
    if (const auto body = field_node(declaration, "body")) walk_method_body(*body, method.id, file, out);
    add_java_route_method(declaration, route_type, out.route_prefixes);
    scan_java_route_annotations(declaration, java_text_valid(declaration, file), file.input.source.bytes,
                                file.annotations, out.route_prefixes, method.id, file.input.repo, out.result);
}

}  // namespace tarnwick
