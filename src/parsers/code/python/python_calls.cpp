#include "parsers/code/python/python_calls.h"

#include "model/endpoint.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// The receiver an HTTP-client call is made on: a name, or the last part of
// an attribute (self.session gives session).
std::optional<std::string_view> client_receiver_name(TSNode object, const SourceText& source) {
    const TSSymbol symbol = ts_node_symbol(object);
    if (symbol == python_symbols().identifier) return node_text(object, source);
    if (symbol == python_symbols().attribute) {
        if (const auto last = python_field(object, PythonField::attribute)) return node_text(*last, source);
    }
    return std::nullopt;
}

struct ClientRequest {
    std::string method;
    TSNode url_argument;
};

// object and attribute: the fields of the call's callee, an attribute.
std::optional<ClientRequest> client_request(TSNode call, TSNode object, TSNode attribute, const SourceText& source) {
    const auto receiver = client_receiver_name(object, source);
    if (!receiver || !is_http_client_receiver(*receiver)) return std::nullopt;
    const auto arguments = python_field(call, PythonField::arguments);
    if (!arguments) return std::nullopt;
    const std::vector<TSNode> positional = positional_arguments(*arguments);
    const std::string verb = ascii_lower(node_text(attribute, source));
    if (is_http_verb(verb) && !positional.empty()) return ClientRequest{ascii_upper(verb), positional[0]};
    if (verb == "request" && !positional.empty()) {
        const std::string method = ascii_upper(trim_whitespace(python_url_literal(positional[0], source).first));
        if (is_http_verb(ascii_lower(method)) && positional.size() >= 2) return ClientRequest{method, positional[1]};
    }
    return std::nullopt;
}

void http_client_step(TSNode call, TSNode object, TSNode attribute, NodeId caller, const PythonFile& file,
                      PythonState& state) {
    const auto request = client_request(call, object, attribute, file.input.source);
    if (!request) return;
    auto [url, confidence] = python_url_literal(request->url_argument, file.input.source);
    if (url.empty()) return;
    const auto path = url_path(url);
    if (!path) return;
    add_endpoint(http_client_call(call, request->method, *path, confidence, file.input), caller, file.input.repo,
                 state.parse, state.endpoints);
}

// attribute: the attribute field of the call's callee.
void data_access_step(TSNode call, TSNode attribute, NodeId caller, const PythonFile& file, PythonState& state) {
    // Only a query of a table model of this file makes an edge.
    if (state.table_entities.empty() || node_text(attribute, file.input.source) != "query") return;
    const auto arguments = python_field(call, PythonField::arguments);
    if (!arguments) return;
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
    const auto callee = python_field(call, PythonField::function);
    const auto arguments = python_field(call, PythonField::arguments);
    if (!callee || !arguments || !is_url_pattern_function(node_text(*callee, file.input.source))) return;
    std::string_view text = node_text(*arguments, file.input.source);
    if (text.empty()) return;
    const auto path = first_quoted_literal(text.substr(1));
    if (!path) return;
    make_scanned_route_node("ANY", *path, file.input.repo, state.parse);
}

// The qualifier of a call whose callee is an attribute, from the callee's
// object and attribute fields.
CallQualifier attribute_qualifier(TSNode object, TSNode attribute, const SourceText& source) {
    std::string name(node_text(attribute, source));
    if (ts_node_symbol(object) == python_symbols().identifier) {
        const std::string_view base = node_text(object, source);
        if (base == "self") return SelfMethodCall{std::move(name)};
        return AttributeCall{std::string(base), std::move(name)};
    }
    if (ts_node_symbol(object) == python_symbols().call && is_super_call(object, source)) {
        return SuperMethodCall{std::move(name)};
    }
    return ComplexReceiverCall{receiver_text(node_text(object, source)), std::move(name)};
}

// A call's callee (its "function" field) and, when it is an attribute, the
// attribute's object and attribute fields, each looked up once for every rule
// that reads them.
struct Callee {
    TSNode node;
    TSSymbol symbol;
    std::optional<TSNode> object;
    std::optional<TSNode> attribute;
};

// The grammar puts a call's function field and an attribute's object field
// first and an attribute's attribute field last. In a node the parser
// recovered no error in, those are its first and last children (no comment
// opens or ends a node), reached without the runtime's field lookup, which
// goes through the node's field map as well as its children.
std::optional<TSNode> first_child_field(TSNode node, PythonField field) {
    if (ts_node_has_error(node)) return python_field(node, field);
    const TSNode child = ts_node_child(node, 0);
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

std::optional<TSNode> last_child_field(TSNode node, PythonField field) {
    const std::uint32_t count = ts_node_child_count(node);
    if (ts_node_has_error(node) || count == 0) return python_field(node, field);
    return ts_node_child(node, count - 1);
}

std::optional<Callee> callee_of(TSNode call) {
    const auto callee = first_child_field(call, PythonField::function);
    if (!callee) return std::nullopt;
    Callee out{*callee, ts_node_symbol(*callee), std::nullopt, std::nullopt};
    if (out.symbol == python_symbols().attribute) {
        out.object = first_child_field(*callee, PythonField::object);
        out.attribute = last_child_field(*callee, PythonField::attribute);
    }
    return out;
}

std::optional<CallQualifier> callee_qualifier(const Callee& callee, const SourceText& source) {
    if (callee.symbol == python_symbols().identifier) return BareCall{std::string(node_text(callee.node, source))};
    if (!callee.object || !callee.attribute) return std::nullopt;
    return attribute_qualifier(*callee.object, *callee.attribute, source);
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
    const auto callee = python_field(call, PythonField::function);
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
    const std::string_view name = start == std::string_view::npos ? std::string_view{} : receiver.substr(start);
    const auto is = [&](std::string_view word) { return ascii_equal_ignoring_case(name, word); };
    const auto ends_with = [&](std::string_view word) {
        return name.size() >= word.size() && ascii_equal_ignoring_case(name.substr(name.size() - word.size()), word);
    };
    return is("api") || is("http") || is("httpx") || is("requests") || ends_with("client") || ends_with("session");
}

std::optional<std::string_view> first_quoted_literal(std::string_view text) {
    const auto literal = find_quoted_literal(text);
    if (!literal || literal->body.empty() || literal->body.size() > 256) return std::nullopt;
    return literal->body;
}

std::optional<CallQualifier> python_call_qualifier(TSNode call, const SourceText& source) {
    const auto callee = callee_of(call);
    if (!callee) return std::nullopt;
    return callee_qualifier(*callee, source);
}

void python_call_step(TSNode call, NodeId caller, std::optional<NodeId> calling_class,
                      const PythonFile& file, PythonState& state) {
    const auto callee = callee_of(call);
    if (!callee) return;
    if (callee->object && callee->attribute) {
        http_client_step(call, *callee->object, *callee->attribute, caller, file, state);
    }
    if (callee->attribute) data_access_step(call, *callee->attribute, caller, file, state);
    if (auto qualifier = callee_qualifier(*callee, file.input.source)) {
        state.pending_calls.push_back(PendingCall{calling_class, std::move(*qualifier), caller});
    }
}

void python_module_statement_calls(TSNode statement, const PythonFile& file, PythonState& state) {
    // One walk finds every call of the statement; a call inside a nested
    // definition (only broken code puts one there) declares URL patterns but
    // is nobody's call. The calls are handled in the order of a depth-first
    // walk that takes the last child first, all call steps before all URL
    // patterns.
    const TSSymbol call_symbol = python_symbols().call;
    struct FoundCall {
        TSNode call;
        bool outside_definitions;
    };
    std::vector<FoundCall> calls;
    const auto step = [&](TSNode node) { return call_walk_step(state.body_marks, node); };
    const auto goal = [&](std::uint32_t from) { return next_call_goal(state.body_marks, from); };
    walk_python_post_order(statement, true, step, goal,
                           [&](TSNode node, TSSymbol symbol, std::uint32_t definitions_around) {
                               if (symbol == call_symbol) calls.push_back(FoundCall{node, definitions_around == 0});
                           });
    for (auto found = calls.rbegin(); found != calls.rend(); ++found) {
        if (found->outside_definitions) python_call_step(found->call, file.module.id, std::nullopt, file, state);
    }
    for (auto found = calls.rbegin(); found != calls.rend(); ++found) url_pattern_route(found->call, file, state);
}

}  // namespace tarnwick
