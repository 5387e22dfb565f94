#include "parsers/code/scala/scala_parser.h"

#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/scala/scala_routes.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// The fixed facts of the file being parsed.
struct ScalaFile {
    ParseInput input;
    NodeId module_id = 0;
};

// An unqualified call is a call on this only inside a type's member; a call
// whose function is neither a name nor a member selection keeps the whole
// function text as its receiver.
CallQualifier scala_call_qualifier(TSNode function, bool member, const SourceText& source) {
    const std::string_view kind = node_kind_text(function);
    if (kind == "identifier")
        return call_qualifier(member ? ReceiverForm::Self : ReceiverForm::None, {}, node_text(function, source));
    if (kind != "field_expression") return call_qualifier(ReceiverForm::Other, node_text(function, source), "");
    const auto value = field_node(function, "value");
    const std::string_view receiver = value ? node_text(*value, source) : std::string_view{};
    const std::string_view name = field_text(function, "field", source);
    if (receiver == "this") return call_qualifier(ReceiverForm::Self, receiver, name);
    if (value && has_kind(*value, "identifier")) return call_qualifier(ReceiverForm::Identifier, receiver, name);
    return call_qualifier(ReceiverForm::Other, receiver, name);
}

void collect_scala_calls(TSNode body, NodeId caller, bool member, const SourceText& source, FileParse& out) {
    frame_stack_walk(body, {"class_definition", "object_definition", "lambda_expression", "function_definition"},
                     [&](TSNode node) {
                         if (!has_kind(node, "call_expression")) return;
                         if (const auto function = field_node(node, "function"))
                             record_call(out, caller, scala_call_qualifier(*function, member, source));
                     });
}

// A function or method node, then the calls of its body.
void add_scala_function(TSNode definition, NodeKind kind, const Scope& scope, const ScalaFile& file, FileParse& out) {
    const std::string_view name = field_text(definition, "name", file.input.source);
    if (name.empty()) return;
    const Scope function = add_definition_node(definition, name, kind, scope, edge_category::DEFINES, file.input, out);
    if (const auto body = field_node(definition, "body"))
        collect_scala_calls(*body, function.id, kind == node_kind::METHOD, file.input.source, out);
}

// The simple name of a base type as written: type arguments dropped, then
// the part after the last '.' or ':'.
std::string_view base_type_name(std::string_view text) {
    text = trim_whitespace(text.substr(0, text.find('[')));
    const std::size_t cut = text.find_last_of(".:");
    if (cut != std::string_view::npos) text = text.substr(cut + 1);
    return trim_whitespace(text);
}

// The base types of an extends clause in order. The grammar lists each type
// under the clause's "type" field, with the "with" keywords and the base's
// constructor arguments among them; a compound type, where a grammar gives
// one, is split into its parts the same way.
std::vector<TSNode> extended_types(TSNode clause) {
    std::vector<TSNode> types;
    for (const TSNode child : field_children(clause, "type")) {
        if (!ts_node_is_named(child) || has_kind(child, "arguments")) continue;
        if (!has_kind(child, "compound_type")) {
            types.push_back(child);
            continue;
        }
        for (const TSNode part : named_children(child))
            if (!has_kind(part, "arguments")) types.push_back(part);
    }
    return types;
}

// The first base type is inherited from, every later one (a mixed-in trait)
// implemented.
void add_scala_base_refs(TSNode definition, NodeId type, const ScalaFile& file, FileParse& out) {
    const auto clause = field_node(definition, "extend");
    if (!clause) return;
    bool first = true;
    for (const TSNode base : extended_types(*clause)) {
        const std::string_view name = base_type_name(node_text(base, file.input.source));
        if (name.empty()) continue;
        add_unresolved_ref(out, type, file.module_id, BareCall{std::string(name)},
                           first ? edge_category::INHERITS_FROM : edge_category::IMPLEMENTS);
        first = false;
    }
}

// CLASS for classes and objects (case ones included), INTERFACE for traits;
// nothing for any other kind.
std::optional<NodeKind> scala_type_kind(TSNode node) {
    if (has_any_kind(node, {"class_definition", "object_definition"})) return node_kind::CLASS;
    if (has_kind(node, "trait_definition")) return node_kind::INTERFACE;
    return std::nullopt;
}

// A type body member still to be made: a nested type or a method.
struct ScalaMember {
    TSNode definition;
    Scope scope;
    std::optional<NodeKind> type_kind;  // none for a method
};

// Makes the type's node, its base references and its members, nested types
// included. The work list stands in for recursion (deeply nested types stay
// off the native stack) and keeps the recursive order: a nested type with all
// it holds comes before the next member of its parent.
void add_scala_type(TSNode definition, NodeKind kind, const Scope& scope, const ScalaFile& file, FileParse& out) {
    const SourceText& source = file.input.source;
    std::vector<ScalaMember> pending{{definition, scope, kind}};
    std::vector<ScalaMember> members;
    while (!pending.empty()) {
        const ScalaMember item = std::move(pending.back());
        pending.pop_back();
        if (!item.type_kind) {
            add_scala_function(item.definition, node_kind::METHOD, item.scope, file, out);
            continue;
        }
        const std::string_view name = field_text(item.definition, "name", source);
        if (name.empty()) continue;
        const Scope type = add_definition_node(item.definition, name, *item.type_kind, item.scope, edge_category::DEFINES,
                                               file.input, out);
        add_scala_base_refs(item.definition, type.id, file, out);
        const auto body = field_node(item.definition, "body");
        if (!body) continue;
        members.clear();
        for (const TSNode member : named_children(*body)) {
            if (has_kind(member, "function_definition")) members.push_back({member, type, std::nullopt});
            else if (const auto member_kind = scala_type_kind(member)) members.push_back({member, type, member_kind});
        }
        pending.insert(pending.end(), members.rbegin(), members.rend());
    }
}

// The clause as written after its keyword, never split: "import a.{B, C}"
// gives a.{B, C}, "package shop { ... }" its whole braced text.
void add_scala_import(TSNode node, std::string_view keyword, const ScalaFile& file, FileParse& out) {
    std::string_view path = trim_whitespace(node_text(node, file.input.source));
    path = trim_whitespace(trim_prefix_repeatedly(path, keyword));
    out.imports.push_back(ImportStmt{std::string(file.input.module_path), ModuleImport{std::string(path), std::nullopt}});
}

}  // namespace

Result<FileParse, ParseError> parse_scala(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    ScalaFile file{ParseInput{source_text(source), rel_path, module_path, repo, &siblings}};
    auto started = start_parse(tree_sitter_scala(), file.input);
    if (!started) return fail(std::move(started).error());
    file.module_id = started->module.id;
    FileParse& out = started->parse;
    for (const TSNode child : named_children(started->root)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "package_clause") {
            add_scala_import(child, "package ", file, out);
        } else if (kind == "import_declaration") {
            add_scala_import(child, "import ", file, out);
        } else if (kind == "function_definition") {
            add_scala_function(child, node_kind::FUNCTION, started->module, file, out);
        } else if (const auto type_kind = scala_type_kind(child)) {
            add_scala_type(child, *type_kind, started->module, file, out);
        }
    }
    ScalaRouteSet seen;
    scan_scala_path_routes(source, repo, out, seen);
    scan_scala_root_routes(source, repo, out, seen);
    return std::move(started->parse);
}

}  // namespace tarnwick
