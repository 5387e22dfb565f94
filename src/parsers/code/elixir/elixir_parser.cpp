#include "parsers/code/elixir/elixir_parser.h"

#include <array>
#include <string>
#include <vector>

#include "parsers/code/elixir/elixir_routes.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "text/receiver_text.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

struct ElixirParse {
    const ParseInput& input;
    FileParse& parse;
};

// Identifier targets that are language forms, not calls of functions.
constexpr std::array<std::string_view, 13> kNotCalls = {
    "if",   "do",   "def",  "use",   "end",    "defp",      "case",
    "cond", "alias", "import", "defmodule", "defstruct", "defprotocol",
};

bool is_language_form(std::string_view name) {
    for (const std::string_view word : kNotCalls)
        if (word == name) return true;
    return false;
}

// Bare(name) for an identifier target, Attribute {base, name} for a dot
// target split at its last '.'; nothing for any other target. A chain
// `a.b.c...` is a call nested in a call per link, each base the text of all
// the links before it: the base is kept as receivers are (receiver_text), or
// a chain inside a function would cost the square of its length.
std::optional<CallQualifier> elixir_call_qualifier(TSNode target, const SourceText& source) {
    const std::string_view text = node_text(target, source);
    if (has_kind(target, "identifier")) {
        if (is_language_form(text)) return std::nullopt;
        return CallQualifier{BareCall{std::string(text)}};
    }
    if (!has_kind(target, "dot")) return std::nullopt;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return CallQualifier{AttributeCall{receiver_text(text.substr(0, dot)), std::string(text.substr(dot + 1))}};
}

// Every call of a function's do blocks is the function's, except those inside
// anonymous functions.
void collect_function_calls(TSNode def_call, NodeId function_id, ElixirParse& state) {
    for (const TSNode child : named_children(def_call)) {
        if (!has_kind(child, "do_block")) continue;
        frame_stack_walk(child, {"anonymous_function"}, [&](TSNode node) {
            if (!has_kind(node, "call")) return;
            const auto target = field_node(node, "target");
            if (!target) return;
            if (auto qualifier = elixir_call_qualifier(*target, state.input.source))
                record_call(state.parse, function_id, std::move(*qualifier));
        });
    }
}

// The head of a guarded clause `f(x) when g(x)`: what stands left of the
// `when`. Any other argument is its own head.
TSNode unguarded_head(TSNode argument, const SourceText& source) {
    while (has_kind(argument, "binary_operator") && field_text(argument, "operator", source) == "when") {
        const auto left = field_node(argument, "left");
        if (!left) break;
        argument = *left;
    }
    return argument;
}

// The function's name: the target of the first call argument that has one,
// or the first identifier argument; a guarded clause is named by the head
// left of its `when`, as the same clause without the guard would be.
std::string_view elixir_function_name(TSNode arguments, const SourceText& source) {
    for (const TSNode argument : named_children(arguments)) {
        const TSNode child = unguarded_head(argument, source);
        if (has_kind(child, "call")) {
            if (const auto target = field_node(child, "target")) return node_text(*target, source);
        } else if (has_kind(child, "identifier")) {
            return node_text(child, source);
        }
    }
    return {};
}

void add_elixir_function(TSNode call, const Scope& scope, ElixirParse& state) {
    const auto arguments = elixir_call_arguments(call);
    if (!arguments) return;
    const std::string_view name = elixir_function_name(*arguments, state.input.source);
    if (name.empty()) return;
    const Scope made =
        add_definition_node(call, name, node_kind::FUNCTION, scope, edge_category::DEFINES, state.input, state.parse);
    collect_function_calls(call, made.id, state);
}

void add_elixir_struct(TSNode call, const Scope& scope, ElixirParse& state) {
    add_definition_node(call, "__struct__", node_kind::STRUCT, scope, edge_category::DEFINES, state.input,
                        state.parse);
}

void add_elixir_protocol(TSNode call, const Scope& scope, ElixirParse& state) {
    const auto arguments = elixir_call_arguments(call);
    if (!arguments) return;
    const std::string_view name = elixir_first_argument(*arguments, state.input.source);
    if (name.empty()) return;
    add_definition_node(call, name, node_kind::INTERFACE, scope, edge_category::DEFINES, state.input, state.parse);
}

// The PACKAGE of a defmodule: qualified by the alias as written, short name
// after its last '.'. Returns it as the scope of its do blocks.
std::optional<Scope> add_elixir_module(TSNode call, const Scope& scope, ElixirParse& state) {
    const auto arguments = elixir_call_arguments(call);
    if (!arguments) return std::nullopt;
    const std::string_view alias = elixir_first_argument(*arguments, state.input.source);
    if (alias.empty()) return std::nullopt;
    const std::size_t dot = alias.rfind('.');
    const std::string_view short_name = dot == std::string_view::npos ? alias : alias.substr(dot + 1);
    std::string qname = scope.qname;
    qname.append("::").append(alias);
    return add_definition_node_as(call, short_name, std::move(qname), node_kind::PACKAGE, scope,
                                  edge_category::CONTAINS, state.input, state.parse);
}

// use, alias and import: the first argument as written, imported by the file.
void add_elixir_import(TSNode call, ElixirParse& state) {
    const auto arguments = elixir_call_arguments(call);
    if (!arguments) return;
    const std::string_view path = elixir_first_argument(*arguments, state.input.source);
    if (path.empty()) return;
    state.parse.imports.push_back(
        ImportStmt{std::string(state.input.module_path), ModuleImport{std::string(path), std::nullopt}});
}

// The forms of the file and of every module's do blocks, in source order,
// each module before its body; nested modules go on an explicit stack.
void walk_elixir_forms(TSNode root, Scope file_scope, ElixirParse& state) {
    std::vector<Scope> scopes{std::move(file_scope)};
    std::vector<ScopedNode> stack;
    push_children_in_source_order(root, 0, stack);
    while (!stack.empty()) {
        const ScopedNode entry = stack.back();
        stack.pop_back();
        if (!has_kind(entry.node, "call")) continue;
        const auto target = field_node(entry.node, "target");
        if (!target) continue;
        const std::string_view word = node_text(*target, state.input.source);
        const Scope& scope = scopes[entry.scope];
        if (word == "def" || word == "defp") {
            add_elixir_function(entry.node, scope, state);
        } else if (word == "defmodule") {
            auto module = add_elixir_module(entry.node, scope, state);
            if (!module) continue;
            scopes.push_back(std::move(*module));
            const std::vector<TSNode> children = named_children(entry.node);
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                if (has_kind(*child, "do_block")) push_children_in_source_order(*child, scopes.size() - 1, stack);
        } else if (word == "defstruct") {
            add_elixir_struct(entry.node, scope, state);
        } else if (word == "defprotocol") {
            add_elixir_protocol(entry.node, scope, state);
        } else if (word == "use" || word == "alias" || word == "import") {
            add_elixir_import(entry.node, state);
        }
    }
}

}  // namespace

std::optional<TSNode> elixir_call_arguments(TSNode call) { return first_named_child_of_kind(call, "arguments"); }

std::string_view elixir_first_argument(TSNode arguments, const SourceText& source) {
    for (const TSNode child : named_children(arguments)) {
        const std::string_view text = trim_whitespace(node_text(child, source));
        if (has_any_kind(child, {"atom", "identifier", "alias"}) || !text.empty()) return text;
    }
    return {};
}

Result<FileParse, ParseError> parse_elixir(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_elixir(), input);
    if (!started) return fail(std::move(started).error());
    ElixirParse state{input, started->parse};
    walk_elixir_forms(started->root, started->module, state);
    scan_elixir_routes(started->root, input.source, started->module.id, repo, started->parse);
    return std::move(started->parse);
}

}  // namespace tarnwick
