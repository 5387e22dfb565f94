/*
 * Turns one Go source file into a FileParse in two passes over the top-level declarations. The
 * first pass makes STRUCT and INTERFACE nodes and records them by name in GoState::types. The
 * second pass handles imports, package variables and constants, functions and methods, so a method
 * can find its receiver type anywhere in the file. Bodies go to walk_go_body and then
 * scan_go_routes, and everything collects in GoState::parse, which is returned.
 */
#include "parsers/code/go/go_parser.h"

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/go/go_body.h"
#include "parsers/code/go/go_file.h"
#include "parsers/code/go/go_routes.h"
#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// Whether the import path is the module itself or lies inside it.
bool starts_with_module(std::string_view path, std::string_view module) {
    // Matches whole path segments only. With module shop/core, both shop/core and shop/core/cart
    // match, since the character at index 9 is '/', but shop/corex does not; a module written with
    // a trailing '/' matches any continuation.
    if (!path.starts_with(module)) return false;
    return path.size() == module.size() || path[module.size()] == '/' || module.back() == '/';
}

void go_import(TSNode spec, const GoFile& file, GoState& state) {
    const SourceText& source = file.input.source;
    const auto path_node = field_node(spec, "path");
    if (!path_node) return;
    std::optional<std::string> alias;
    if (const auto name = field_node(spec, "name")) alias = std::string(node_text(*name, source));
    // The path node's text still carries its quotes, so every leading and trailing double quote is
    // stripped first.
    std::string_view path = node_text(*path_node, source);
    while (path.starts_with('"')) path.remove_prefix(1);
    while (path.ends_with('"')) path.remove_suffix(1);
    auto module = go_import_module(path, file.go_module_path);
    // An import of the go.mod module itself gives no module, so no ImportStmt is recorded for it.
    if (!module) return;
    state.parse.imports.push_back(
        ImportStmt{std::string(file.input.module_path), ModuleImport{std::move(*module), std::move(alias)}});
}

// Only these kinds count, so a negated number such as -1 (a unary expression), a call or a
// composite value still makes state variables.
bool is_plain_literal(TSNode node) {
    return has_any_kind(node, {"nil", "true", "false", "iota", "int_literal", "float_literal", "imaginary_literal",
                               "rune_literal", "interpreted_string_literal", "raw_string_literal"});
}

// A documented spec, or one whose value is not a single plain literal, makes
// one STATE_VAR per declared name.
void go_state_vars(TSNode spec, const GoFile& file, GoState& state) {
    // The declared names are the leading identifier children; collection stops at the first other
    // child, which is the type or the value list.
    const SourceText& source = file.input.source;
    std::vector<std::string_view> names;
    for (const TSNode child : named_children(spec)) {
        if (!has_kind(child, "identifier")) break;
        names.push_back(node_text(child, source));
    }
    if (names.empty()) return;
    // Undocumented specs are kept only for computed values. var x int has no value and is dropped,
    // and const Max = 10 has one plain literal and is dropped, but var a, b = 1, 2 has two values
    // and makes two STATE_VARs.
    if (!doc_comment_for_node(spec, source.bytes, *file.input.siblings)) {
        const auto value = field_node(spec, "value");
        if (!value) return;
        const std::vector<TSNode> values = named_children(*value);
        if (values.size() == 1 && is_plain_literal(values[0])) return;
    }
    const Scope module{std::string(file.input.module_path), file.module_id};
    for (const std::string_view name : names)
        add_definition_node(spec, name, node_kind::STATE_VAR, module, edge_category::DEFINES, file.input, state.parse);
}

// Only top-level specs whose type is a struct or an interface make nodes, so type ID string is
// skipped; a name declared twice keeps the later spec's id.
void type_pass(TSNode root, const GoFile& file, GoState& state) {
    const Scope module{std::string(file.input.module_path), file.module_id};
    for (const TSNode declaration : named_children(root)) {
        if (!has_kind(declaration, "type_declaration")) continue;
        for (const TSNode spec : named_children(declaration)) {
            if (!has_kind(spec, "type_spec")) continue;
            const auto name = field_node(spec, "name");
            const auto type = field_node(spec, "type");
            if (!name || !type) continue;
            NodeKind kind = 0;
            if (has_kind(*type, "struct_type")) kind = node_kind::STRUCT;
            else if (has_kind(*type, "interface_type")) kind = node_kind::INTERFACE;
            else continue;
            const std::string_view type_name = node_text(*name, file.input.source);
            const Scope made =
                add_definition_node(spec, type_name, kind, module, edge_category::DEFINES, file.input, state.parse);
            state.types[std::string(type_name)] = made.id;
        }
    }
}

void walk_function_body(TSNode declaration, NodeId caller, std::optional<std::string_view> receiver,
                        const GoFile& file, GoState& state) {
    // A declaration without a body keeps its node but yields nothing from the walks.
    const auto body = field_node(declaration, "body");
    if (!body) return;
    // The same body is walked twice: once for calls, with the caller and the receiver variable,
    // then once more for route registrations.
    walk_go_body(*body, caller, receiver, file, state);
    scan_go_routes(*body, file, state);
}

void go_method(TSNode declaration, const GoFile& file, GoState& state) {
    const SourceText& source = file.input.source;
    const auto name = field_node(declaration, "name");
    const auto receiver = field_node(declaration, "receiver");
    if (!name || !receiver) return;
    const auto parameter = first_named_child_of_kind(*receiver, "parameter_declaration");
    if (!parameter) return;
    const auto type = field_node(*parameter, "type");
    if (!type) return;
    std::optional<std::string_view> variable;
    // An unnamed receiver, as in func (Server) Run(), leaves the receiver variable empty.
    if (const auto variable_node = field_node(*parameter, "name")) variable = node_text(*variable_node, source);
    const std::string_view type_name = go_receiver_type_name(*type, source);

    const auto owner = state.types.find(std::string(type_name));
    // The method goes under its type's node when type_pass made one in this file, else under the
    // module node; in both cases func (s *Server) Run() in module m is named m::Server::Run.
    const NodeId parent = owner == state.types.end() ? file.module_id : owner->second;
    const std::string method_name(node_text(*name, source));
    std::string qname(file.input.module_path);
    qname.append("::").append(type_name).append("::").append(method_name);
    const NodeId id = code_node_id(file.input.repo, node_kind::METHOD, qname);
    // The node, its nav entry and the parent's DEFINES edge are added by hand, with the cells
    // taken from the whole declaration.
    state.parse.nodes.push_back(Node{id, file.input.repo, Confidence::Strong,
                                     build_node_cells(declaration, source.shared, file.input.rel_path, *file.input.siblings)});
    add_node(state.parse.nav, id, method_name, qname, node_kind::METHOD, parent);
    state.parse.edges.push_back(Edge{parent, id, edge_category::DEFINES, Confidence::Strong});
    walk_function_body(declaration, id, variable, file, state);
}

void go_function(TSNode declaration, const GoFile& file, GoState& state) {
    const auto name = field_node(declaration, "name");
    if (!name) return;
    const Scope module{std::string(file.input.module_path), file.module_id};
    const Scope made = add_definition_node(declaration, node_text(*name, file.input.source), node_kind::FUNCTION,
                                           module, edge_category::DEFINES, file.input, state.parse);
    walk_function_body(declaration, made.id, std::nullopt, file, state);
}

// Walks the top-level declarations in source order; type declarations are not handled here because
// type_pass already did.
void declaration_pass(TSNode root, const GoFile& file, GoState& state) {
    for (const TSNode declaration : named_children(root)) {
        const std::string_view kind = node_kind_text(declaration);
        if (kind == "import_declaration") {
            for (const TSNode child : named_children(declaration)) {
                if (has_kind(child, "import_spec")) {
                    go_import(child, file, state);
                } else if (has_kind(child, "import_spec_list")) {
                    for (const TSNode spec : named_children(child))
                        if (has_kind(spec, "import_spec")) go_import(spec, file, state);
                }
            }
        } else if (kind == "var_declaration" || kind == "const_declaration") {
            for (const TSNode child : named_children(declaration)) {
                if (has_kind(child, "var_spec_list")) {
                    for (const TSNode spec : named_children(child))
                        if (has_kind(spec, "var_spec")) go_state_vars(spec, file, state);
                } else if (has_any_kind(child, {"var_spec", "const_spec"})) {
                    go_state_vars(child, file, state);
                }
            }
        } else if (kind == "method_declaration") {
            go_method(declaration, file, state);
        } else if (kind == "function_declaration") {
            go_function(declaration, file, state);
        }
    }
}

}  // namespace

std::optional<std::string> go_import_module(std::string_view import_path, std::string_view go_module_path) {
    std::string_view path = import_path;
    // With no module path, or for a path outside the module, the whole path is converted, so
    // github.com/x/y gives github.com::x::y.
    if (go_module_path.empty() || !starts_with_module(path, go_module_path)) {
        return replace_char_with_path_sep(path, '/');
    }
    while (starts_with_module(path, go_module_path)) path.remove_prefix(go_module_path.size());
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) return std::nullopt;
    // Rooted at the module, so that the linker tells a package of the
    // module ("shop/errors") from a standard one of the same name ("errors").
    return "::" + replace_char_with_path_sep(path, '/');
}

std::string_view go_receiver_type_name(TSNode type, const SourceText& source) {
    // Pointer and generic wrappers nest; follow them without recursion.
    TSNode node = type;
    // Each pass unwraps one layer: *Server[T] is a pointer whose child is a generic type, whose
    // type field Server falls through to the final return.
    while (true) {
        if (has_kind(node, "pointer_type")) {
            if (const auto inner = first_named_child(node)) {
                node = *inner;
                continue;
            }
            std::string_view text = node_text(node, source);
            while (text.starts_with('*')) text.remove_prefix(1);
            return text;
        }
        if (has_kind(node, "generic_type")) {
            if (const auto inner = field_node(node, "type")) {
                node = *inner;
                continue;
            }
            // Without a type field, the generic's text is cut at its first '[', so Server[T] gives
            // Server.
            const std::string_view text = node_text(node, source);
            return text.substr(0, text.find('['));
        }
        if (has_kind(node, "qualified_type")) {
            // For pkg.Server the name field gives Server; without that field, the text after the
            // last dot is used.
            if (field_node(node, "name")) return field_text(node, "name", source);
            const std::string_view text = node_text(node, source);
            const auto dot = text.rfind('.');
            return dot == std::string_view::npos ? text : text.substr(dot + 1);
        }
        return node_text(node, source);
    }
}

Result<FileParse, ParseError> parse_go(const SharedText& source, std::string_view rel_path, std::string_view module_path, std::string_view go_module_path, RepoId repo) {
    SiblingIndex siblings;
    // The input points at this call's local sibling index, so neither GoFile may outlive the
    // parse. The module id exists only after start_parse makes the module node, so the first
    // GoFile holds 0 and its copy gets the real id.
    const GoFile partial{ParseInput{source_text(source), rel_path, module_path, repo, &siblings}, go_module_path, 0};
    auto started = start_parse(tree_sitter_go(), partial.input);
    if (!started) return fail(std::move(started).error());
    GoFile file = partial;
    file.module_id = started->module.id;
    GoState state;
    state.parse = std::move(started->parse);
    // type_pass must run first so that a method written above its struct still finds that struct
    // in GoState::types.
    type_pass(started->root, file, state);
    declaration_pass(started->root, file, state);
    return std::move(state.parse);
}

}  // namespace tarnwick
