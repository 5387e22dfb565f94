#include "parsers/code/ruby/ruby_parser.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/ruby/ruby_routes.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// Constants that are library classes, never models.
constexpr std::array<std::string_view, 21> kReceiverStopList = {
    "Dir",    "ENV",    "Set",    "Time",    "Date",     "Math",         "File",
    "JSON",   "Hash",   "Rails",  "Array",   "Float",    "Range",        "Kernel",
    "Logger", "String", "Struct", "Integer", "DateTime", "ActiveRecord", "ApplicationRecord",
};

constexpr std::array<std::string_view, 18> kQueryMethods = {
    "all",        "find",       "last",        "where",     "first",       "pluck",
    "count",      "create",     "find_by",     "exists?",   "create!",     "find_by!",
    "find_each",  "update_all", "delete_all",  "destroy_all", "find_or_create_by",
    "find_or_initialize_by",
};

bool contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct RubyParse {
    const ParseInput& input;
    FileParse& parse;
    std::unordered_set<NodeId> seen_entities;
    std::unordered_set<std::pair<NodeId, NodeId>, NodePairHash> seen_accesses;
};

// Records at most one call. A receiver that is neither self nor a plain
// name (another call, A::B, @ivar, a literal) records nothing: such calls
// cannot be resolved by name.
void record_ruby_call(TSNode call, NodeId caller, RubyParse& state) {
    const std::string_view method = field_text(call, "method", state.input.source);
    if (method.empty()) return;
    const auto receiver = field_node(call, "receiver");
    std::string_view receiver_text;
    ReceiverForm form = ReceiverForm::None;
    if (receiver) {
        receiver_text = node_text(*receiver, state.input.source);
        if (receiver_text == "self") {
            form = ReceiverForm::Self;
        } else if (has_any_kind(*receiver, {"identifier", "constant"})) {
            form = ReceiverForm::Identifier;
        } else {
            return;
        }
    }
    record_call(state.parse, caller, call_qualifier(form, receiver_text, method));
}

void require_rule(TSNode call, std::string_view from_module, RubyParse& state) {
    const std::string_view method = field_text(call, "method", state.input.source);
    if (method != "require" && method != "require_relative") return;
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return;
    for (const TSNode argument : named_children(*arguments)) {
        if (!has_kind(argument, "string")) continue;
        state.parse.imports.push_back(ImportStmt{
            std::string(from_module),
            ModuleImport{std::string(trim_quotes(node_text(argument, state.input.source))), std::nullopt}});
    }
}

// A query method on a model constant: the entity node once per file, the
// access edge once per (method, entity).
void data_access_rule(TSNode call, NodeId method_id, RubyParse& state) {
    const auto receiver = field_node(call, "receiver");
    if (!receiver || !has_kind(*receiver, "constant")) return;
    const std::string_view model = node_text(*receiver, state.input.source);
    if (model.empty() || contains(kReceiverStopList, model)) return;
    if (!contains(kQueryMethods, field_text(call, "method", state.input.source))) return;

    const std::string qname = "data_entity:sql:" + std::string(model);
    const NodeId entity = code_node_id(state.input.repo, node_kind::DATA_ENTITY, qname);
    if (state.seen_entities.insert(entity).second) {
        state.parse.nodes.push_back(Node{entity, state.input.repo, Confidence::Medium, {}});
        add_node(state.parse.nav, entity, model, qname, node_kind::DATA_ENTITY, method_id);
    }
    if (state.seen_accesses.emplace(method_id, entity).second) {
        state.parse.edges.push_back(Edge{method_id, entity, edge_category::ACCESSES_DATA, Confidence::Medium});
    }
}

// Every call anywhere in a method body counts for the method, blocks and
// lambdas included; definitions nested in the body are left alone.
void scan_method_body(TSNode body, NodeId method_id, RubyParse& state) {
    frame_stack_walk(body, {"class", "module", "method", "singleton_method"}, [&](TSNode node) {
        if (!has_kind(node, "call")) return;
        record_ruby_call(node, method_id, state);
        data_access_rule(node, method_id, state);
    });
}

// A def at file level is a FUNCTION; one in a class or Ruby module (or a
// scope whose kind is unknown) is a METHOD.
NodeKind method_kind_in(NodeId scope_id, const RubyParse& state) {
    const auto kind = state.parse.nav.kinds.find(scope_id);
    return kind != state.parse.nav.kinds.end() && kind->second == node_kind::MODULE ? node_kind::FUNCTION
                                                                                    : node_kind::METHOD;
}

// Definitions of the file, classes and Ruby modules in source order, each
// class or module before its body. Nested bodies go on an explicit stack so
// that deep nesting cannot overflow the native one.
void walk_ruby_scopes(TSNode root, Scope file_scope, RubyParse& state) {
    std::vector<Scope> scopes{std::move(file_scope)};
    std::vector<ScopedNode> stack;
    push_children_in_source_order(root, 0, stack);
    while (!stack.empty()) {
        const ScopedNode entry = stack.back();
        stack.pop_back();
        const TSNode node = entry.node;
        const std::string_view kind = node_kind_text(node);
        if (kind == "call") {
            require_rule(node, scopes[entry.scope].qname, state);
            record_ruby_call(node, scopes[entry.scope].id, state);
        } else if (kind == "class" || kind == "module") {
            if (!field_node(node, "name")) continue;
            const bool is_class = kind == "class";
            Scope made = add_definition_node(
                node, field_text(node, "name", state.input.source), is_class ? node_kind::CLASS : node_kind::PACKAGE,
                scopes[entry.scope], is_class ? edge_category::DEFINES : edge_category::CONTAINS, state.input,
                state.parse);
            if (const auto body = field_node(node, "body")) {
                scopes.push_back(std::move(made));
                push_children_in_source_order(*body, scopes.size() - 1, stack);
            }
        } else if (kind == "method" || kind == "singleton_method") {
            if (!field_node(node, "name")) continue;
            const Scope& scope = scopes[entry.scope];
            const NodeId id = add_definition_node(node, field_text(node, "name", state.input.source),
                                                  method_kind_in(scope.id, state), scope, edge_category::DEFINES,
                                                  state.input, state.parse)
                                  .id;
            if (const auto body = field_node(node, "body")) scan_method_body(*body, id, state);
        }
    }
}

}  // namespace

Result<FileParse, ParseError> parse_ruby(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_ruby(), input);
    if (!started) return fail(std::move(started).error());
    RubyParse state{input, started->parse, {}, {}};
    walk_ruby_scopes(started->root, started->module, state);
    scan_ruby_routes(started->root, input, started->module.id, started->parse);
    return std::move(started->parse);
}

}  // namespace tarnwick
