#include "parsers/code/typescript/ts_calls.h"

#include <array>
#include <unordered_set>
#include <utility>

#include "model/endpoint.h"
#include "parsers/code/typescript/ts_syntax.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick::typescript {
namespace {

constexpr std::string_view unresolved_url = "<unresolved>";

// Kinds whose bodies belong to another caller (or to none) and are not walked.
// The grammar names a class expression "class".
bool is_walk_boundary(std::string_view kind) {
    return kind == "class" || kind == "class_declaration" || kind == "method_definition" ||
           kind == "function_declaration";
}

std::optional<CallQualifier> qualifier_of(TSNode function, std::string_view source) {
    if (has_kind(function, "identifier")) return BareCall{text_of(function, source)};
    if (!has_kind(function, "member_expression")) return std::nullopt;
    const auto object = field_node(function, "object");
    const auto property = field_node(function, "property");
    if (!object || !property) return std::nullopt;
    std::string name = text_of(*property, source);
    if (has_kind(*object, "identifier"))
        return AttributeCall{text_of(*object, source), std::move(name)};
    if (has_kind(*object, "this")) return SelfMethodCall{std::move(name)};
    // Only the kept part of the receiver is checked: checking the whole text of
    // every receiver of a long call chain would again cost n*n/2.
    std::string receiver = receiver_text(raw_text(*object, source));
    if (!is_valid_utf8(receiver)) receiver.clear();
    return ComplexReceiverCall{std::move(receiver), std::move(name)};
}

void record_pending_call(Acc& acc, TSNode call, NodeId caller, std::optional<NodeId> calling_class) {
    const auto function = field_node(call, "function");
    if (!function) return;
    if (auto qualifier = qualifier_of(*function, acc.source))
        acc.pending_calls.push_back(PendingCall{calling_class, std::move(*qualifier), caller});
}

std::optional<TSNode> first_argument(TSNode call) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return std::nullopt;
    return first_named_child(*arguments);
}

void detect_fetch(Acc& acc, TSNode call, NodeId caller) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return;
    const std::vector<TSNode> args = named_children(*arguments);
    if (args.empty()) return;
    HttpUrl url = http_url_of(args[0], acc.source);
    const bool has_options = args.size() > 1;
    std::optional<std::string> method;
    if (has_options) method = fetch_method_of(args[1], acc.source);
    if (!method) {
        HttpMethod fallback = default_fetch_method(url.confidence, has_options);
        method = std::move(fallback.method);
        url.confidence = fallback.confidence;
    }
    record_http_call(acc, call, caller, std::move(*method), std::move(url), std::nullopt);
}

// client.get(url) with client an identifier, or this.http.get(url).
void detect_verb_call(Acc& acc, TSNode call, TSNode function, NodeId caller) {
    const auto property = field_node(function, "property");
    const auto object = field_node(function, "object");
    if (!property || !object) return;
    const std::string verb = text_of(*property, acc.source);
    if (!is_http_verb(verb)) return;
    std::optional<std::string> receiver;
    if (has_kind(*object, "identifier")) {
        receiver = text_of(*object, acc.source);
    } else if (has_kind(*object, "member_expression")) {
        const auto inner = field_node(*object, "object");
        if (!inner || !has_kind(*inner, "this")) return;
    } else {
        return;
    }
    const auto argument = first_argument(call);
    if (!argument) return;
    record_http_call(acc, call, caller, ascii_upper(verb), http_url_of(*argument, acc.source),
                     std::move(receiver));
}

void detect_http_call(Acc& acc, TSNode call, NodeId caller) {
    const auto function = field_node(call, "function");
    if (!function) return;
    if (has_kind(*function, "identifier")) {
        if (raw_text(*function, acc.source) == "fetch") detect_fetch(acc, call, caller);
    } else if (has_kind(*function, "member_expression")) {
        detect_verb_call(acc, call, *function, caller);
    }
}

std::string template_url(TSNode node, std::string_view source, bool& substituted) {
    std::string url;
    for (TSNode part : named_children(node)) {
        if (has_kind(part, "string_fragment")) {
            url += text_of(part, source);
        } else if (has_kind(part, "template_substitution")) {
            url += url_expression;
            substituted = true;
        }
    }
    return url;
}

// The right-most string of each level of a call such as buildUrl(base, '/a').
std::optional<TSNode> last_string_in(TSNode call) {
    std::vector<TSNode> stack{call};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        if (has_kind(node, "string")) return node;
        for (TSNode child : named_children(node)) stack.push_back(child);
    }
    return std::nullopt;
}

Confidence one_step_weaker(Confidence confidence) {
    return confidence == Confidence::Strong ? Confidence::Medium : Confidence::Weak;
}

std::unordered_set<std::string> import_bindings(const std::vector<ImportStmt>& imports) {
    std::unordered_set<std::string> bound;
    for (const ImportStmt& statement : imports) {
        if (const auto* symbol = std::get_if<SymbolImport>(&statement.target))
            bound.insert(symbol->alias ? *symbol->alias : symbol->name);
        else if (const auto& module = std::get<ModuleImport>(statement.target); module.alias)
            bound.insert(*module.alias);
    }
    return bound;
}

std::vector<Call> resolve_pending_calls(Acc& acc) {
    std::vector<Call> left;
    for (PendingCall& pending : acc.pending_calls) {
        std::optional<NodeId> target;
        if (const auto* bare = std::get_if<BareCall>(&pending.qualifier)) {
            if (const auto it = acc.function_ids.find(bare->name); it != acc.function_ids.end())
                target = it->second;
        } else if (const auto* self = std::get_if<SelfMethodCall>(&pending.qualifier);
                   self && pending.calling_class) {
            const auto it = acc.method_ids.find(MethodKey{*pending.calling_class, self->name});
            if (it != acc.method_ids.end()) target = it->second;
        }
        if (target)
            acc.edges.push_back(Edge{pending.caller, *target, edge_category::CALLS, Confidence::Strong});
        else
            left.emplace_back(pending.caller, std::move(pending.qualifier));
    }
    acc.pending_calls.clear();
    return left;
}

// One ENDPOINT node per call site: the merge folds same-id nodes into one that
// keeps every call site's ENDPOINT_HIT cell.
void build_endpoint_nodes(Acc& acc) {
    const std::unordered_set<std::string> bound = import_bindings(acc.imports);
    std::unordered_set<NodeId> registered;
    for (const PendingHttpCall& call : acc.http_calls) {
        if (call.receiver && !bound.contains(*call.receiver)) continue;
        std::string qname = "endpoint:" + call.method + ":" + call.url;
        const NodeId id = code_node_id(acc.repo, node_kind::ENDPOINT, qname);
        std::vector<Cell> cells;
        cells.push_back(json_cell(cell_type::ENDPOINT_HIT, endpoint_hit_payload(call)));
        acc.nodes.push_back(Node{id, acc.repo, call.confidence, std::move(cells)});
        if (registered.insert(id).second)
            add_node(acc.nav, id, call.method + " " + call.url, qname, node_kind::ENDPOINT,
                     std::nullopt);
        acc.edges.push_back(Edge{call.caller, id, edge_category::CALLS, call.confidence});
    }
    acc.http_calls.clear();
}

}  // namespace

void walk_calls(Acc& acc, TSNode root, NodeId caller, std::optional<NodeId> calling_class) {
    std::vector<TSNode> stack{root};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        const std::string_view kind = node_kind_text(node);
        if (is_walk_boundary(kind)) continue;
        if (kind == "call_expression") {
            record_pending_call(acc, node, caller, calling_class);
            detect_http_call(acc, node, caller);
        }
        for (TSNode child : named_children(node)) stack.push_back(child);
    }
}

HttpUrl http_url_of(TSNode argument, std::string_view source) {
    const std::string_view kind = node_kind_text(argument);
    if (kind == "string")
        return {std::string(unquote_literal(text_of(argument, source))), Confidence::Strong};
    if (kind == "template_string") {
        bool substituted = false;
        // `${BASE_URL}/orders`: the base held in a variable is the host part.
        const std::string url(without_host_expression(template_url(argument, source, substituted)));
        return {url, substituted ? Confidence::Medium : Confidence::Strong};
    }
    if (kind == "call_expression") {
        if (const auto string = last_string_in(argument))
            return {std::string(unquote_literal(text_of(*string, source))), Confidence::Weak};
    }
    return {std::string(unresolved_url), Confidence::Weak};
}

std::optional<std::string> fetch_method_of(TSNode options, std::string_view source) {
    if (!has_kind(options, "object")) return std::nullopt;
    for (TSNode pair : named_children(options)) {
        if (!has_kind(pair, "pair")) continue;
        const auto key = field_node(pair, "key");
        if (!key) return std::nullopt;
        std::string_view key_text;
        const std::string_view raw = raw_text(*key, source);
        if (has_kind(*key, "string")) {
            if (raw.size() < 2) continue;
            key_text = raw.substr(1, raw.size() - 2);
        } else if (has_kind(*key, "property_identifier")) {
            if (!is_valid_utf8(raw)) continue;
            key_text = raw;
        } else {
            continue;
        }
        if (key_text != "method") continue;
        const auto value = field_node(pair, "value");
        if (!value || !has_kind(*value, "string")) return std::nullopt;
        return ascii_upper(unquote_literal(text_of(*value, source)));
    }
    return std::nullopt;
}

HttpMethod default_fetch_method(Confidence url_confidence, bool has_options) {
    return {"GET", has_options ? one_step_weaker(url_confidence) : url_confidence};
}

void record_http_call(Acc& acc, TSNode call, NodeId caller, std::string method, HttpUrl url,
                      std::optional<std::string> receiver) {
    const TSPoint start = ts_node_start_point(call);
    acc.http_calls.push_back(PendingHttpCall{std::move(method), std::move(url.url), acc.rel_path,
                                             std::move(receiver), caller,
                                             static_cast<std::uint64_t>(start.row) + 1,
                                             static_cast<std::uint64_t>(start.column) + 1,
                                             url.confidence});
}

std::string endpoint_hit_payload(const PendingHttpCall& call) {
    std::string json = "{\"method\":\"";
    append_json_escaped(json, call.method);
    json += "\",\"path\":\"";
    append_json_escaped(json, call.url);
    json += "\",\"file\":\"";
    append_json_escaped(json, call.file);
    json += "\",\"line\":";
    json += std::to_string(call.line);
    json += ",\"col\":";
    json += std::to_string(call.col);
    json += ",\"confidence\":\"";
    json += confidence_name(call.confidence);
    json += "\"}";
    return json;
}

std::vector<Call> run_post_pass(Acc& acc) {
    std::vector<Call> left = resolve_pending_calls(acc);
    build_endpoint_nodes(acc);
    return left;
}

}  // namespace tarnwick::typescript
