#include "parsers/code/swift/swift_parser.h"

#include <unordered_set>
#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/swift/swift_routes.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// The fixed facts of the file being parsed, the file's endpoint set, and the
// types it declares and the types it extends, each by node id.
struct SwiftFile {
    ParseInput input;
    EndpointSet endpoints;
    std::unordered_set<NodeId> declared_types;
    std::vector<NodeId> extended_types;
};

// The qualifier of a call by its callee: a member of self, of a plain name or
// of any other receiver, a plain name, or anything else called directly.
CallQualifier swift_call_qualifier(TSNode callee, const SourceText& source) {
    const std::string_view kind = node_kind_text(callee);
    if (kind == "simple_identifier") return call_qualifier(ReceiverForm::None, {}, node_text(callee, source));
    if (kind != "navigation_expression") return call_qualifier(ReceiverForm::Other, node_text(callee, source), "");
    const auto target = first_named_child(callee);
    const auto suffix = field_node(callee, "suffix");
    const std::string_view name = suffix ? field_text(*suffix, "suffix", source) : std::string_view{};
    const std::string_view target_text = target ? node_text(*target, source) : std::string_view{};
    if (target_text == "self") return call_qualifier(ReceiverForm::Self, target_text, name);
    if (target && has_kind(*target, "simple_identifier")) return call_qualifier(ReceiverForm::Identifier, target_text, name);
    return call_qualifier(ReceiverForm::Other, target_text, name);
}

// Closures are entered, so their calls count for the enclosing function;
// nested types and functions are not.
void collect_swift_calls(TSNode body, NodeId caller, const SourceText& source, FileParse& out) {
    frame_stack_walk(body, {"class_declaration", "function_declaration"}, [&](TSNode node) {
        if (!has_kind(node, "call_expression")) return;
        if (const auto callee = first_named_child(node)) record_call(out, caller, swift_call_qualifier(*callee, source));
    });
}

// A function or method node, then its calls and URL endpoints.
void add_swift_function(TSNode declaration, std::string_view name, NodeKind kind, const Scope& scope, SwiftFile& file,
                        FileParse& out) {
    const Scope function = add_definition_node(declaration, name, kind, scope, edge_category::DEFINES, file.input, out);
    const auto body = field_node(declaration, "body");
    if (!body) return;
    collect_swift_calls(*body, function.id, file.input.source, out);
    detect_swift_url_endpoints(*body, function.id, file.input, out, file.endpoints);
}

bool has_keyword(TSNode declaration, std::string_view keyword) {
    for (const TSNode child : all_children(declaration)) {
        if (!ts_node_is_named(child) && node_kind_text(child) == keyword) return true;
    }
    return false;
}

// The kind from the declaration's keyword; "class" and "extension" give CLASS.
NodeKind swift_type_kind(TSNode declaration) {
    for (const TSNode child : all_children(declaration)) {
        if (ts_node_is_named(child)) continue;
        const std::string_view keyword = node_kind_text(child);
        if (keyword == "enum") return node_kind::ENUM;
        if (keyword == "actor") return node_kind::CLASS;
        if (keyword == "struct") return node_kind::STRUCT;
        if (keyword == "protocol") return node_kind::INTERFACE;
    }
    return node_kind::CLASS;
}

// A type body member still to be made: a nested type or a method.
struct SwiftMember {
    TSNode declaration;
    Scope scope;
    bool is_type = false;
};

// Makes the type's node and walks its body, nested types included. The work
// list stands in for recursion (deeply nested types stay off the native
// stack) and keeps the recursive order: a nested type with all it holds
// comes before the next member of its parent.
void walk_swift_type(TSNode declaration, const Scope& scope, SwiftFile& file, FileParse& out) {
    const SourceText& source = file.input.source;
    std::vector<SwiftMember> pending{{declaration, scope, true}};
    std::vector<SwiftMember> members;
    while (!pending.empty()) {
        const SwiftMember item = std::move(pending.back());
        pending.pop_back();
        const std::string_view name = field_text(item.declaration, "name", source);
        if (name.empty()) continue;
        if (!item.is_type) {
            add_swift_function(item.declaration, name, node_kind::METHOD, item.scope, file, out);
            continue;
        }
        const Scope type = add_definition_node(item.declaration, name, swift_type_kind(item.declaration), item.scope,
                                               edge_category::DEFINES, file.input, out);
        if (type.id != item.scope.id) {
            if (has_keyword(item.declaration, "extension")) file.extended_types.push_back(type.id);
            else file.declared_types.insert(type.id);
        }
        std::optional<TSNode> body;
        for (const TSNode child : named_children(item.declaration)) {
            if (node_kind_text(child).ends_with("_body")) {
                body = child;
                break;
            }
        }
        if (!body) continue;
        members.clear();
        for (const TSNode member : named_children(*body)) {
            if (has_kind(member, "class_declaration")) members.push_back({member, type, true});
            else if (has_kind(member, "function_declaration")) members.push_back({member, type, false});
        }
        pending.insert(pending.end(), members.rbegin(), members.rend());
    }
}

// "import Foundation" gives Foundation; anything written before the keyword
// (an attribute) keeps the whole text.
void add_swift_import(TSNode declaration, const SwiftFile& file, FileParse& out) {
    std::string_view path = trim_whitespace(node_text(declaration, file.input.source));
    path = trim_whitespace(trim_prefix_repeatedly(path, "import "));
    out.imports.push_back(ImportStmt{std::string(file.input.module_path), ModuleImport{std::string(path), std::nullopt}});
}

}  // namespace

Result<FileParse, ParseError> parse_swift(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    SwiftFile file{ParseInput{source_text(source), rel_path, module_path, repo, &siblings}, {}, {}, {}};
    auto started = start_parse(tree_sitter_swift(), file.input);
    if (!started) return fail(std::move(started).error());
    FileParse& out = started->parse;
    for (const TSNode child : named_children(started->root)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "import_declaration") {
            add_swift_import(child, file, out);
        } else if (kind == "class_declaration" || kind == "protocol_declaration") {
            walk_swift_type(child, started->module, file, out);
        } else if (kind == "function_declaration") {
            const std::string_view name = field_text(child, "name", file.input.source);
            if (!name.empty()) add_swift_function(child, name, node_kind::FUNCTION, started->module, file, out);
        }
    }
    // An extension of a type this file declares too is that same node.
    std::unordered_set<NodeId> marked;
    for (const NodeId id : file.extended_types) {
        if (!file.declared_types.contains(id) && marked.insert(id).second) out.type_extensions.push_back(id);
    }
    scan_swift_vapor_routes(started->root, file.input.source, repo, out);
    return std::move(started->parse);
}

}  // namespace tarnwick
