#include "parsers/code/csharp/csharp_parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "parsers/code/csharp/csharp_routes.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// A dotted C# name as a qualified name: A.B.C gives A::B::C.
std::string namespace_qname(std::string_view dotted) { return replace_char_with_path_sep(dotted, '.'); }

// The fixed facts of the file being parsed.
struct CsharpFile {
    ParseInput input;
    NodeId module_id = 0;
    CsharpRouteGroups route_groups;
};

struct TypeKindRow {
    std::string_view syntax_kind;
    NodeKind kind;
};

constexpr std::array<TypeKindRow, 5> type_kinds = {{
    {"class_declaration", node_kind::CLASS},
    {"record_declaration", node_kind::CLASS},
    {"struct_declaration", node_kind::STRUCT},
    {"interface_declaration", node_kind::INTERFACE},
    {"enum_declaration", node_kind::ENUM},
}};

std::optional<NodeKind> type_kind_of(TSNode node) {
    const std::string_view kind = node_kind_text(node);
    for (const TypeKindRow& row : type_kinds) {
        if (row.syntax_kind == kind) return row.kind;
    }
    return std::nullopt;
}

// Types whose constructor parameters are taken as injected dependencies.
constexpr std::array<std::string_view, 9> service_suffixes = {
    "Controller", "Service", "Repository", "Handler", "Manager", "Provider", "Factory", "Middleware", "Worker"};
constexpr std::array<std::string_view, 4> service_markers = {"[ApiController]", "[Controller]", "[Service",
                                                             "[Injectable"};

// Parameter types that name values, not services.
constexpr std::array<std::string_view, 31> builtin_parameter_types = {
    "int",     "uint",    "long",    "byte",    "bool",     "char",     "void",   "Char",
    "Byte",    "Guid",    "ulong",   "short",   "sbyte",    "float",    "Int32",  "Int64",
    "ushort",  "double",  "string",  "object",  "UInt32",   "UInt64",   "String", "Double",
    "Single",  "Object",  "decimal", "Boolean", "Decimal",  "DateTime", "TimeSpan"};

// A constant initialised with one of these directly is its own documentation.
constexpr std::array<std::string_view, 8> literal_kinds = {
    "real_literal",       "null_literal",      "string_literal",     "integer_literal",
    "boolean_literal",    "character_literal", "raw_string_literal", "verbatim_string_literal"};

bool is_service_like(std::string_view name, std::string_view declaration_text) {
    for (const std::string_view suffix : service_suffixes) {
        if (name.ends_with(suffix)) return true;
    }
    const std::string_view head = declaration_text.substr(0, declaration_text.find('{'));
    for (const std::string_view marker : service_markers) {
        if (head.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

// The text of a declaration's name; empty when the name is missing, also
// when error recovery stands a zero-width name in for it.
std::string_view declared_name(TSNode declaration, const CsharpFile& file) {
    return field_text(declaration, "name", file.input.source);
}

bool is_interface_name(std::string_view name) {
    return name.size() >= 2 && name[0] == 'I' && name[1] >= 'A' && name[1] <= 'Z';
}

void using_directive(TSNode directive, const CsharpFile& file, const Scope& scope, FileParse& out) {
    std::string_view text = trim_whitespace(node_text(directive, file.input.source));
    text = trim_prefix_repeatedly(text, "global ");
    text = trim_prefix_repeatedly(text, "using ");
    text = trim_prefix_repeatedly(text, "static ");
    while (text.ends_with(';')) text.remove_suffix(1);
    text = trim_whitespace(text);
    if (text.find('=') != std::string_view::npos) return;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) {
        out.imports.push_back(ImportStmt{scope.qname, ModuleImport{namespace_qname(text), std::nullopt}});
        return;
    }
    const std::string_view head = text.substr(0, dot);
    const std::string_view tail = text.substr(dot + 1);
    if (tail == "*") {
        out.imports.push_back(ImportStmt{scope.qname, ModuleImport{namespace_qname(head), std::nullopt}});
    } else {
        out.imports.push_back(
            ImportStmt{scope.qname, SymbolImport{namespace_qname(head), std::string(tail), std::nullopt, 0}});
    }
}

// The scope a named namespace opens: its own dotted name, never joined to
// the enclosing scope (its id is known before its node is made, so that the
// declarations after a file-scoped namespace can be given it as scope).
std::optional<Scope> namespace_scope(TSNode declaration, const CsharpFile& file) {
    const std::string_view name = declared_name(declaration, file);
    if (name.empty()) return std::nullopt;
    std::string qname = namespace_qname(name);
    const NodeId id = code_node_id(file.input.repo, node_kind::PACKAGE, qname);
    return Scope{std::move(qname), id};
}

// A base as written in a base list. A record's base-constructor call
// (Base(X)) stands in the list as a wrapper around the type.
std::string_view base_type_text(TSNode base, const CsharpFile& file) {
    if (has_kind(base, "primary_constructor_base_type")) return field_text(base, "type", file.input.source);
    return node_text(base, file.input.source);
}

void base_type_refs(TSNode declaration, NodeId type_id, const CsharpFile& file, FileParse& out) {
    const auto base_list = first_named_child_of_kind(declaration, "base_list");
    if (!base_list) return;
    for (const TSNode base : named_children(*base_list)) {
        // A comment between the bases names no type.
        if (has_kind(base, "argument_list") || has_kind(base, "comment")) continue;
        const std::string_view name = csharp_simple_type_name(base_type_text(base, file));
        if (name.empty()) continue;
        const EdgeCategory category = is_interface_name(name) ? edge_category::IMPLEMENTS : edge_category::INHERITS_FROM;
        add_unresolved_ref(out, type_id, file.module_id, BareCall{std::string(name)}, category);
    }
}

bool has_literal_value(TSNode declarator) {
    for (const TSNode child : named_children(declarator)) {
        if (is_one_of(node_kind_text(child), literal_kinds)) return true;
    }
    return false;
}

// Constants with a computed value or a documentation comment become
// STATE_VAR nodes; a plain literal says all there is to say in the type's
// own CODE cell.
void constant_field(TSNode field, const Scope& type, const CsharpFile& file, FileParse& out) {
    const std::string_view text = node_text(field, file.input.source);
    const bool is_constant = text.find("const") != std::string_view::npos ||
                             (text.find("static") != std::string_view::npos &&
                              text.find("readonly") != std::string_view::npos);
    if (!is_constant) return;
    const bool documented = doc_comment_for_node(field, file.input.source.bytes, *file.input.siblings).has_value();
    for (const TSNode declaration : named_children(field)) {
        if (!has_kind(declaration, "variable_declaration")) continue;
        for (const TSNode declarator : named_children(declaration)) {
            if (!has_kind(declarator, "variable_declarator")) continue;
            const std::string_view name = declared_name(declarator, file);
            if (name.empty() || (!documented && has_literal_value(declarator))) continue;
            add_definition_node(field, name, node_kind::STATE_VAR, type, edge_category::DEFINES, file.input, out);
        }
    }
}

// Constructor parameters of a service-like type name the services it is
// given; the reference leads from the type.
void injected_parameters(TSNode constructor, NodeId type_id, const CsharpFile& file, FileParse& out) {
    const auto parameters = field_node(constructor, "parameters");
    if (!parameters) return;
    for (const TSNode parameter : named_children(*parameters)) {
        if (!has_kind(parameter, "parameter")) continue;
        const auto type = field_node(parameter, "type");
        if (!type || has_kind(*type, "predefined_type")) continue;
        std::string_view name = csharp_simple_type_name(node_text(*type, file.input.source));
        while (name.ends_with('?')) name.remove_suffix(1);
        if (name.empty() || is_one_of(name, builtin_parameter_types)) continue;
        add_unresolved_ref(out, type_id, file.module_id, BareCall{std::string(name)}, edge_category::INJECTS);
    }
}

// An unqualified call is a call on the object itself, like this.f().
CallQualifier invocation_qualifier(TSNode invocation, const CsharpFile& file) {
    const SourceText& source = file.input.source;
    const auto function = field_node(invocation, "function");
    if (!function) return call_qualifier(ReceiverForm::None, {}, {});
    if (has_kind(*function, "member_access_expression")) {
        const auto expression = field_node(*function, "expression");
        const std::string_view receiver = expression ? node_text(*expression, source) : std::string_view{};
        const std::string_view name = field_text(*function, "name", source);
        if (receiver == "this") return call_qualifier(ReceiverForm::Self, receiver, name);
        if (expression && has_kind(*expression, "identifier")) return call_qualifier(ReceiverForm::Identifier, receiver, name);
        return call_qualifier(ReceiverForm::Other, receiver, name);
    }
    if (has_kind(*function, "identifier")) return call_qualifier(ReceiverForm::Self, {}, node_text(*function, source));
    return call_qualifier(ReceiverForm::Other, node_text(*function, source), {});
}

void method_calls(TSNode body, NodeId method_id, const CsharpFile& file, FileParse& out) {
    frame_stack_walk(body, {"anonymous_method_expression", "local_function_statement", "lambda_expression",
                            "class_declaration"},
                     [&](TSNode node) {
                         if (has_kind(node, "invocation_expression"))
                             record_call(out, method_id, invocation_qualifier(node, file));
                     });
}

// `route_type` is the type's entry in `prefixes`. A method too deep for a
// node of its own (`kept` false) leaves its calls and routes to the type.
void add_csharp_method(TSNode declaration, const Scope& type, bool kept, std::size_t route_type,
                       const CsharpFile& file, CsharpRoutePrefixes& prefixes, FileParse& out) {
    const std::string_view name = declared_name(declaration, file);
    if (name.empty()) return;
    const Scope method =
        kept ? add_definition_node(declaration, name, node_kind::METHOD, type, edge_category::DEFINES, file.input, out)
             : type;
    if (const auto body = field_node(declaration, "body")) method_calls(*body, method.id, file, out);
    add_csharp_route_method(declaration, route_type, method.id, file.input.source, prefixes);
    scan_csharp_routes(declaration, file.input.source, file.route_groups, prefixes, method.id, file.input.repo, out);
}

// The declaration walk. Nesting of namespaces and types is followed with an
// explicit stack so that deeply nested input cannot exhaust the native one;
// items come off the stack in source order, and a type's route scan waits
// beneath its members so it runs after them.
enum class CsharpStep { NamespaceMember, TypeMember, TypeRoutes };

struct CsharpWork {
    CsharpStep step;
    TSNode node;
    std::size_t scope;  // index into CsharpWalk::scopes
    bool service_like = false;
};

struct CsharpWalk {
    std::vector<Scope> scopes;
    std::vector<std::size_t> scope_route_types;  // per scope: the innermost type's entry in route_prefixes
    // Per scope: the namespaces and types it lies in, itself included (the
    // module: 0). A namespace's qualified name is its own dotted name, so
    // its depth cannot be read from it as the frame reads a type's.
    std::vector<std::size_t> scope_depths;
    std::vector<CsharpWork> stack;
    CsharpRoutePrefixes route_prefixes;
};

std::size_t add_scope(CsharpWalk& walk, Scope scope, std::size_t route_type, std::size_t depth) {
    walk.scopes.push_back(std::move(scope));
    walk.scope_route_types.push_back(route_type);
    walk.scope_depths.push_back(depth);
    return walk.scopes.size() - 1;
}

// Namespaces count as named scopes like types: a definition within `scope`
// that would lie more than max_definition_depth of them deep makes no node,
// and what it holds is walked on in the deepest scope that has one, as the
// frame does for types.
bool beyond_definition_depth(const CsharpWalk& walk, std::size_t scope) {
    return walk.scope_depths[scope] >= max_definition_depth;
}

// The scope for the members of a namespace or type declared within `scope`:
// `made` when it has its node, else `scope` itself one level deeper.
std::size_t add_member_scope(CsharpWalk& walk, std::size_t scope, std::optional<Scope> made, std::size_t route_type) {
    const std::size_t depth = walk.scope_depths[scope] + 1;
    return add_scope(walk, made ? std::move(*made) : walk.scopes[scope], route_type, depth);
}

// Pushes the named children of a container, last first. A file-scoped
// namespace holds only its name: the declarations after it are its members,
// so they are walked with the namespace as scope.
void push_members(TSNode container, CsharpStep step, std::size_t scope, bool service_like, const CsharpFile& file,
                  CsharpWalk& walk) {
    std::vector<CsharpWork> members;
    std::size_t member_scope = scope;
    for (const TSNode child : named_children(container)) {
        members.push_back(CsharpWork{step, child, member_scope, service_like});
        if (step == CsharpStep::NamespaceMember && has_kind(child, "file_scoped_namespace_declaration")) {
            if (auto ns = namespace_scope(child, file)) {
                if (beyond_definition_depth(walk, scope)) ns.reset();
                member_scope = add_member_scope(walk, scope, std::move(ns), walk.scope_route_types[scope]);
            }
        }
    }
    walk.stack.insert(walk.stack.end(), members.rbegin(), members.rend());
}

void add_csharp_type(TSNode declaration, NodeKind kind, std::size_t scope, const CsharpFile& file, FileParse& out,
                     CsharpWalk& walk) {
    const std::string_view type_name = declared_name(declaration, file);
    if (type_name.empty()) return;
    const bool kept = !beyond_definition_depth(walk, scope);
    Scope type = kept ? add_definition_node(declaration, type_name, kind, walk.scopes[scope], edge_category::DEFINES,
                                            file.input, out)
                      : walk.scopes[scope];
    base_type_refs(declaration, type.id, file, out);
    const bool service_like = is_service_like(type_name, node_text(declaration, file.input.source));
    const auto body = field_node(declaration, "body");
    if (!body) return;
    const std::size_t route_type =
        add_csharp_route_type(declaration, walk.scope_route_types[scope], file.input.source, walk.route_prefixes);
    const std::size_t type_scope = add_member_scope(walk, scope, std::move(type), route_type);
    walk.stack.push_back(CsharpWork{CsharpStep::TypeRoutes, declaration, type_scope, false});
    push_members(*body, CsharpStep::TypeMember, type_scope, service_like, file, walk);
}

void namespace_member(const CsharpWork& work, const CsharpFile& file, FileParse& out, CsharpWalk& walk) {
    const std::string_view kind = node_kind_text(work.node);
    if (kind == "using_directive") {
        using_directive(work.node, file, walk.scopes[work.scope], out);
    } else if (kind == "namespace_declaration" || kind == "file_scoped_namespace_declaration") {
        auto ns = namespace_scope(work.node, file);
        if (!ns) return;
        std::optional<Scope> made;
        if (!beyond_definition_depth(walk, work.scope)) {
            made = add_definition_node_named_by_qname(work.node, std::move(ns->qname), node_kind::PACKAGE,
                                                      walk.scopes[work.scope], edge_category::CONTAINS, file.input,
                                                      out);
        }
        const std::size_t ns_scope =
            add_member_scope(walk, work.scope, std::move(made), walk.scope_route_types[work.scope]);
        if (kind == "file_scoped_namespace_declaration") {
            push_members(work.node, CsharpStep::NamespaceMember, ns_scope, false, file, walk);
        } else if (const auto body = field_node(work.node, "body")) {
            push_members(*body, CsharpStep::NamespaceMember, ns_scope, false, file, walk);
        }
    } else if (const auto type_kind = type_kind_of(work.node)) {
        add_csharp_type(work.node, *type_kind, work.scope, file, out, walk);
    }
}

void type_member(const CsharpWork& work, const CsharpFile& file, FileParse& out, CsharpWalk& walk) {
    const std::string_view kind = node_kind_text(work.node);
    if (const auto type_kind = type_kind_of(work.node)) {
        add_csharp_type(work.node, *type_kind, work.scope, file, out, walk);
    } else if (kind == "field_declaration") {
        if (!beyond_definition_depth(walk, work.scope)) constant_field(work.node, walk.scopes[work.scope], file, out);
    } else if (kind == "method_declaration" || kind == "constructor_declaration") {
        add_csharp_method(work.node, walk.scopes[work.scope], !beyond_definition_depth(walk, work.scope),
                          walk.scope_route_types[work.scope], file, walk.route_prefixes, out);
        if (kind == "constructor_declaration" && work.service_like) {
            injected_parameters(work.node, walk.scopes[work.scope].id, file, out);
        }
    }
}

void walk_csharp_members(TSNode root, const Scope& module, const CsharpFile& file, FileParse& out) {
    CsharpWalk walk;
    const std::size_t module_scope = add_scope(walk, module, CsharpRoutePrefixes::no_type, 0);
    push_members(root, CsharpStep::NamespaceMember, module_scope, false, file, walk);
    while (!walk.stack.empty()) {
        const CsharpWork work = walk.stack.back();
        walk.stack.pop_back();
        switch (work.step) {
        case CsharpStep::NamespaceMember:
            namespace_member(work, file, out, walk);
            break;
        case CsharpStep::TypeMember:
            type_member(work, file, out, walk);
            break;
        case CsharpStep::TypeRoutes:
            scan_csharp_routes(work.node, file.input.source, file.route_groups, walk.route_prefixes,
                               walk.scopes[work.scope].id, file.input.repo, out);
            break;
        }
    }
    redirect_named_csharp_handlers(walk.route_prefixes, out);
}

}  // namespace

std::string_view csharp_simple_type_name(std::string_view type_text) {
    std::string_view name = trim_whitespace(type_text.substr(0, type_text.find('<')));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = trim_whitespace(name.substr(dot + 1));
    return name;
}

Result<FileParse, ParseError> parse_csharp(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_c_sharp(), input);
    if (!started) return fail(std::move(started).error());
    const CsharpFile file{input, started->module.id, csharp_route_groups(input.source.bytes)};
    walk_csharp_members(started->root, started->module, file, started->parse);
    return std::move(started->parse);
}

}  // namespace tarnwick
