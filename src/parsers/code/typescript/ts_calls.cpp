/*
 * Records the calls of a TypeScript body as pending calls and detects HTTP requests written as
 * fetch(...) or receiver.verb(...). walk_calls runs on one body with its caller; run_post_pass
 * runs after the walk. The post pass resolves pending calls against the file's targets and turns
 * the recorded HTTP calls into ENDPOINT nodes with CALLS edges. It needs the file's imports
 * complete, because a call made on an identifier is kept only when that identifier is bound by an
 * import. A URL's confidence is Strong for a string literal, Medium for a template with a
 * substitution, and Weak when the URL comes from inside a call or cannot be read.
 */
#include "parsers/code/typescript/ts_calls.h"

#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "model/endpoint.h"
#include "parsers/code/typescript/ts_syntax.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick::typescript {
namespace {

// Every URL whose form is not recognised gets this same text, so such calls share one endpoint id
// per method.
constexpr std::string_view unresolved_url = "<unresolved>";

// Yields foo() as BareCall, obj.foo() as AttributeCall, this.foo() as SelfMethodCall, and any
// other receiver as ComplexReceiverCall. A callee of any other form yields none, and no pending
// call is recorded for it.
std::optional<CallQualifier> qualifier_of(TSNode function, const SourceText& source) {
    if (has_kind(function, "identifier")) return BareCall{std::string(node_text(function, source))};
    if (!has_kind(function, "member_expression")) return std::nullopt;
    const auto object = field_node(function, "object");
    const auto property = field_node(function, "property");
    if (!object || !property) return std::nullopt;
    std::string name(node_text(*property, source));
    if (has_kind(*object, "identifier"))
        return AttributeCall{std::string(node_text(*object, source)), std::move(name)};
    if (has_kind(*object, "this")) return SelfMethodCall{std::move(name)};
    // Only the kept part of the receiver is checked: checking the whole text of
    // every receiver of a long call chain would again cost n*n/2.
    std::string receiver = receiver_text(node_bytes(*object, source));
    if (!is_valid_utf8(receiver)) receiver.clear();
    return ComplexReceiverCall{std::move(receiver), std::move(name)};
}

void record_pending_call(ScriptParse& ts, TSNode call, NodeId caller, std::optional<NodeId> calling_class) {
    const auto function = field_node(call, "function");
    if (!function) return;
    if (auto qualifier = qualifier_of(*function, ts.input.source))
        ts.pending_calls.push_back(PendingCall{calling_class, std::move(*qualifier), caller});
}

std::optional<TSNode> first_argument(TSNode call) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return std::nullopt;
    return first_named_child(*arguments);
}

// The method comes from a literal `method` in the second argument. When there is none,
// default_fetch_method supplies GET. For example, fetch('/api/users', opts) without a literal
// method has a Strong URL, so the call is recorded as GET with Medium confidence.
void detect_fetch(ScriptParse& ts, TSNode call, NodeId caller) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return;
    const std::vector<TSNode> args = named_children(*arguments);
    if (args.empty()) return;
    HttpUrl url = http_url_of(args[0], ts.input.source);
    const bool has_options = args.size() > 1;
    std::optional<std::string> method;
    if (has_options) method = fetch_method_of(args[1], ts.input.source);
    if (!method) {
        HttpMethod fallback = default_fetch_method(url.confidence, has_options);
        method = std::move(fallback.method);
        url.confidence = fallback.confidence;
    }
    record_http_call(ts, call, caller, std::move(*method), std::move(url), std::nullopt);
}

// Comments inside the argument list are named nodes, so they are left out of the count.
std::size_t argument_count(TSNode call) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return 0;
    std::size_t count = 0;
    for (TSNode argument : named_children(*arguments)) count += !has_kind(argument, "comment");
    return count;
}

// A verb call whose one argument is a literal naming neither a URL nor a path
// reads a value by name (an Express app's `app.get('trust proxy fn')`, a
// map's `cache.get('user')`): no request is made.
bool is_lone_name_lookup(TSNode call, TSNode argument, const HttpUrl& url) {
    const bool literal = has_kind(argument, "string") || has_kind(argument, "template_string");
    return literal && argument_count(call) == 1 && !url_path(url.url);
}

// client.get(url) with client an identifier, or this.http.get(url).
void detect_verb_call(ScriptParse& ts, TSNode call, TSNode function, NodeId caller) {
    const auto property = field_node(function, "property");
    const auto object = field_node(function, "object");
    if (!property || !object) return;
    const std::string_view verb = node_text(*property, ts.input.source);
    if (!is_http_verb(verb)) return;
    std::optional<std::string> receiver;
    if (has_kind(*object, "identifier")) {
        receiver = std::string(node_text(*object, ts.input.source));
    } else if (has_kind(*object, "member_expression")) {
        const auto inner = field_node(*object, "object");
        if (!inner || !has_kind(*inner, "this")) return;
    } else {
        return;
    }
    const auto argument = first_argument(call);
    if (!argument) return;
    HttpUrl url = http_url_of(*argument, ts.input.source);
    if (is_lone_name_lookup(call, *argument, url)) return;
    record_http_call(ts, call, caller, ascii_upper(verb), std::move(url), std::move(receiver));
}

void detect_http_call(ScriptParse& ts, TSNode call, NodeId caller) {
    const auto function = field_node(call, "function");
    if (!function) return;
    if (has_kind(*function, "identifier")) {
        if (node_text(*function, ts.input.source) == "fetch") detect_fetch(ts, call, caller);
    } else if (has_kind(*function, "member_expression")) {
        detect_verb_call(ts, call, *function, caller);
    }
}

// String fragments are copied and each substitution becomes url_expression, with `substituted`
// set. The caller must clear `substituted` beforehand, since it is never reset here.
std::string template_url(TSNode node, const SourceText& source, bool& substituted) {
    std::string url;
    for (TSNode part : named_children(node)) {
        if (has_kind(part, "string_fragment")) {
            url += node_text(part, source);
        } else if (has_kind(part, "template_substitution")) {
            url += url_expression;
            substituted = true;
        }
    }
    return url;
}

// The right-most string of each level of a call such as buildUrl(base, '/a').
std::optional<TSNode> last_string_in(TSNode call) {
    // Depth-first: children are pushed in order, so the last one is searched first. The arguments
    // are the call's last named child, so they are searched before the callee.
    std::vector<TSNode> stack{call};
    while (!stack.empty()) {
        const TSNode node = stack.back();
        stack.pop_back();
        if (has_kind(node, "string")) return node;
        for (TSNode child : named_children(node)) stack.push_back(child);
    }
    return std::nullopt;
}

// Strong becomes Medium; both Medium and Weak become Weak.
Confidence one_step_weaker(Confidence confidence) {
    return confidence == Confidence::Strong ? Confidence::Medium : Confidence::Weak;
}

// A symbol import binds its alias, or its name when it has none. A module import binds a name only
// when it has an alias.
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

// One ENDPOINT node per call site: the merge folds same-id nodes into one that
// keeps every call site's ENDPOINT_HIT cell.
void build_endpoint_nodes(ScriptParse& ts) {
    // Given import axios from 'axios', axios.get(...) is kept, while cache.get(...) on a local
    // object is dropped.
    const std::unordered_set<std::string> bound = import_bindings(ts.parse.imports);
    const RepoId repo = ts.input.repo;
    EndpointSet registered;
    for (const PendingHttpCall& call : ts.http_calls) {
        if (call.receiver && !bound.contains(*call.receiver)) continue;
        // The qname is method and URL, for example "endpoint:GET:/users", so calls sharing both
        // share one id.
        std::string qname = "endpoint:" + call.method + ":" + call.url;
        const NodeId id = code_node_id(repo, node_kind::ENDPOINT, qname);
        std::vector<Cell> cells;
        cells.push_back(json_cell(cell_type::ENDPOINT_HIT, endpoint_hit_payload(call)));
        ts.parse.nodes.push_back(Node{id, repo, call.confidence, std::move(cells)});
        // The nav entry is added only once per id, but a node and an edge are added for every
        // call.
        if (registered.insert(id).second)
            add_node(ts.parse.nav, id, call.method + " " + call.url, qname, node_kind::ENDPOINT,
                     std::nullopt);
        ts.parse.edges.push_back(Edge{call.caller, id, edge_category::CALLS, call.confidence});
    }
    // Clearing the list means a second pass adds no duplicate endpoints.
    ts.http_calls.clear();
}

}  // namespace

// The walk stops at nested classes, methods and function declarations, so calls inside them are
// not credited to this caller. Arrow functions and function expressions are not boundaries, and
// their calls belong to the enclosing caller. Subtrees that call_marks shows to hold no call are
// skipped.
void walk_calls(ScriptParse& ts, TSNode root, NodeId caller, std::optional<NodeId> calling_class) {
    const ScriptSymbols& symbols = *ts.symbols;
    const auto is_walk_boundary = [&](TSSymbol symbol) {
        return symbol == symbols.class_expression || symbol == symbols.class_declaration ||
               symbol == symbols.method_definition || symbol == symbols.function_declaration;
    };
    const auto skip = [&](TSNode node) { return holds_no_call(ts.call_marks, node); };
    std::vector<TSNode> calls;
    walk_named_post_order(root, is_walk_boundary, false, skip, [&](TSNode node, TSSymbol symbol, std::uint32_t) {
        if (symbol == symbols.call_expression) calls.push_back(node);
    });
    // Backwards, the calls come in the order of a walk that takes a node
    // before its children and the last child first: the order kept so far.
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        record_pending_call(ts, *call, caller, calling_class);
        detect_http_call(ts, *call, caller);
    }
}

// For example, `${BASE_URL}/orders` has a substitution and so is Medium, while buildUrl(base,
// '/a') yields '/a' with Weak confidence.
HttpUrl http_url_of(TSNode argument, const SourceText& source) {
    const std::string_view kind = node_kind_text(argument);
    if (kind == "string") return {std::string(string_literal_content(argument, source)), Confidence::Strong};
    if (kind == "template_string") {
        bool substituted = false;
        // `${BASE_URL}/orders`: the base held in a variable is the host part.
        const std::string url(without_host_expression(template_url(argument, source, substituted)));
        return {url, substituted ? Confidence::Medium : Confidence::Strong};
    }
    if (kind == "call_expression") {
        if (const auto string = last_string_in(argument))
            return {std::string(string_literal_content(*string, source)), Confidence::Weak};
    }
    return {std::string(unresolved_url), Confidence::Weak};
}

// Only an object literal is read, and its pairs are scanned in order. A pair without a key ends
// the search, and computed keys are skipped. A key written as method, 'method' or "method"
// matches. A value that is not a string literal gives none, which sends the caller to the GET
// fallback. For example, 'post' gives POST.
std::optional<std::string> fetch_method_of(TSNode options, const SourceText& source) {
    if (!has_kind(options, "object")) return std::nullopt;
    for (TSNode pair : named_children(options)) {
        if (!has_kind(pair, "pair")) continue;
        const auto key = field_node(pair, "key");
        if (!key) return std::nullopt;
        // A quoted key is compared without its quotes, whatever they are.
        std::string_view key_text = node_text(*key, source);
        if (has_kind(*key, "string")) {
            if (key_text.size() < 2) continue;
            key_text = key_text.substr(1, key_text.size() - 2);
        } else if (!has_kind(*key, "property_identifier")) {
            continue;
        }
        if (key_text != "method") continue;
        const auto value = field_node(pair, "value");
        if (!value || !has_kind(*value, "string")) return std::nullopt;
        return ascii_upper(string_literal_content(*value, source));
    }
    return std::nullopt;
}

// With an options argument that names no method, GET is only a guess, so confidence drops one
// step. Without options, GET is fetch's own default and the URL's confidence stands.
HttpMethod default_fetch_method(Confidence url_confidence, bool has_options) {
    return {"GET", has_options ? one_step_weaker(url_confidence) : url_confidence};
}

void record_http_call(ScriptParse& ts, TSNode call, NodeId caller, std::string method, HttpUrl url,
                      std::optional<std::string> receiver) {
    // Position is the call's start: its line and its byte column, both counted from 1.
    ts.http_calls.push_back(PendingHttpCall{std::move(method), std::move(url.url), std::string(ts.input.rel_path),
                                            std::move(receiver), caller, start_line_1based(call),
                                            start_col_1based(call), url.confidence});
}

// String fields are JSON-escaped, while line and col are written as bare numbers.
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

void run_post_pass(ScriptParse& ts) {
    // Pending calls are resolved before the endpoints are built. Both steps need the walk to be
    // finished.
    resolve_file_calls(ts.pending_calls, ts.targets, ts.parse);
    build_endpoint_nodes(ts);
}

}  // namespace tarnwick::typescript
