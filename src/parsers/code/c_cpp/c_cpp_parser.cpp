#include "parsers/code/c_cpp/c_cpp_parser.h"

#include <utility>
#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

CallQualifier c_cpp_call_qualifier(TSNode function, const SourceText& source) {
    const std::string_view text = node_text(function, source);
    if (has_kind(function, "identifier")) return call_qualifier(ReceiverForm::None, {}, text);
    if (has_kind(function, "field_expression")) {
        const std::string_view argument = field_text(function, "argument", source);
        const std::string_view field = field_text(function, "field", source);
        if (argument == "this") return call_qualifier(ReceiverForm::Self, argument, field);
        // Any receiver expression counts as the base; a long chain keeps a
        // bounded prefix so that n chained calls stay linear in size.
        return call_qualifier(ReceiverForm::Identifier, receiver_text(argument), field);
    }
    if (has_kind(function, "qualified_identifier")) {
        const auto cut = text.rfind("::");
        if (cut == std::string_view::npos) return call_qualifier(ReceiverForm::None, {}, text);
        return call_qualifier(ReceiverForm::Identifier, receiver_text(text.substr(0, cut)), text.substr(cut + 2));
    }
    return call_qualifier(ReceiverForm::Other, text, {});
}

void collect_c_cpp_calls(TSNode body, NodeId caller, const SourceText& source, FileParse& parse) {
    // Bodies of nested functions and lambdas belong to another caller.
    frame_stack_walk(body, {"lambda_expression", "function_definition"}, [&](TSNode node) {
        if (!has_kind(node, "call_expression")) return;
        const auto function = field_node(node, "function");
        if (function) record_call(parse, caller, c_cpp_call_qualifier(*function, source));
    });
}

// A function definition at `scope` as FUNCTION or METHOD, with its calls.
void add_c_cpp_function(TSNode definition, NodeKind kind, const Scope& scope, const ParseInput& input,
                        FileParse& parse) {
    const auto declarator = field_node(definition, "declarator");
    if (!declarator) return;
    const std::string name = c_cpp_declarator_name(*declarator, input.source);
    if (name.empty()) return;
    const Scope made = add_definition_node(definition, name, kind, scope, edge_category::DEFINES, input, parse);
    if (const auto body = field_node(definition, "body")) collect_c_cpp_calls(*body, made.id, input.source, parse);
}

void add_c_cpp_class(TSNode specifier, const Scope& scope, const ParseInput& input, FileParse& parse) {
    const auto name = field_node(specifier, "name");
    if (!name) return;
    const NodeKind kind = has_kind(specifier, "class_specifier") ? node_kind::CLASS : node_kind::STRUCT;
    const Scope type = add_definition_node(specifier, node_text(*name, input.source), kind, scope,
                                           edge_category::DEFINES, input, parse);
    const auto body = field_node(specifier, "body");
    if (!body) return;
    for (const TSNode member : named_children(*body))
        if (has_kind(member, "function_definition")) add_c_cpp_function(member, node_kind::METHOD, type, input, parse);
}

void add_c_cpp_include(TSNode include, const Scope& scope, const SourceText& source, FileParse& parse) {
    std::string_view path = field_text(include, "path", source);
    if (!path.starts_with('"')) return;  // empty, or a system include in angle brackets
    path = trim_char(path, '"');
    parse.imports.push_back(ImportStmt{scope.qname, ModuleImport{std::string(path), std::nullopt}});
}

// One scope being walked: its named children and how far the walk has come.
struct ScopeFrame {
    std::vector<TSNode> members;
    std::size_t next = 0;
    Scope scope;
};

// Walks the definitions of a scope in source order. Namespaces open a new
// frame on an explicit stack, so deeply nested namespaces stay off the
// native stack while their contents are still made before later siblings.
void walk_c_cpp_scope(TSNode node, Scope scope, const ParseInput& input, FileParse& parse) {
    std::vector<ScopeFrame> frames;
    frames.push_back(ScopeFrame{named_children(node), 0, std::move(scope)});
    while (!frames.empty()) {
        ScopeFrame& frame = frames.back();
        if (frame.next == frame.members.size()) {
            frames.pop_back();
            continue;
        }
        const TSNode child = frame.members[frame.next++];
        const Scope& current = frame.scope;
        const std::string_view kind = node_kind_text(child);
        if (kind == "declaration") {
            for (const TSNode part : named_children(child))
                if (has_any_kind(part, {"struct_specifier", "class_specifier"}))
                    add_c_cpp_class(part, current, input, parse);
        } else if (kind == "enum_specifier") {
            if (const auto name = field_node(child, "name"))
                add_definition_node(child, node_text(*name, input.source), node_kind::ENUM, current,
                                    edge_category::DEFINES, input, parse);
        } else if (kind == "preproc_include") {
            add_c_cpp_include(child, current, input.source, parse);
        } else if (kind == "class_specifier" || kind == "struct_specifier") {
            add_c_cpp_class(child, current, input, parse);
        } else if (kind == "function_definition") {
            add_c_cpp_function(child, node_kind::FUNCTION, current, input, parse);
        } else if (kind == "namespace_definition") {
            const auto name = field_node(child, "name");
            if (!name) continue;  // anonymous: nothing inside is made
            Scope made = add_definition_node(child, node_text(*name, input.source), node_kind::PACKAGE, current,
                                             edge_category::CONTAINS, input, parse);
            if (const auto body = field_node(child, "body"))
                frames.push_back(ScopeFrame{named_children(*body), 0, std::move(made)});
        }
    }
}

}  // namespace

std::string c_cpp_declarator_name(TSNode declarator, const SourceText& source) {
    TSNode node = declarator;
    while (true) {
        // A conversion operator's own declarator is the bare "() const" part;
        // the name is the operator with its target type.
        if (has_kind(node, "operator_cast")) break;
        if (const auto inner = field_node(node, "declarator")) {
            node = *inner;
            continue;
        }
        // A reference or parenthesised declarator holds its inner declarator
        // without a field name; without stepping into it int& f() would be
        // named "& f".
        if (has_any_kind(node, {"reference_declarator", "parenthesized_declarator"})) {
            if (const auto inner = first_named_child(node)) {
                node = *inner;
                continue;
            }
        }
        break;
    }
    const std::string_view text = node_text(node, source);
    // An operator's name is all of its text: "operator()" would otherwise be
    // cut to "operator" at its first parenthesis.
    if (has_any_kind(node, {"identifier", "destructor_name", "field_identifier", "qualified_identifier",
                            "operator_name"}))
        return std::string(text);
    return std::string(trim_whitespace(text.substr(0, text.find('('))));
}

Result<FileParse, ParseError> parse_c_cpp(const SharedText& source, std::string_view rel_path, std::string_view module_path, bool is_cpp, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(is_cpp ? tree_sitter_cpp() : tree_sitter_c(), input);
    if (!started) return fail(std::move(started).error());
    walk_c_cpp_scope(started->root, started->module, input, started->parse);
    return std::move(started->parse);
}

}  // namespace tarnwick
