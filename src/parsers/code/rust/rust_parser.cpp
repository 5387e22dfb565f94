/*
 * Parses one Rust file into nodes, edges, calls, imports and routes, using two passes over the
 * direct children of the root, so items inside an inline mod block are visited by neither pass.
 * first_pass creates the struct, enum and trait nodes and records them by name in local_types.
 * This lets second_pass hang impl methods under a type, and draw IMPLEMENTS edges to traits,
 * whatever the order of the items. second_pass adds functions, methods, constants, attribute
 * routes and both kinds of imports, and collects the calls of each body. parse_rust then runs the
 * text scans of rust_routes over the raw source, using its comment and literal layout.
 */
#include "parsers/code/rust/rust_parser.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "parsers/code/rust/rust_imports.h"
#include "parsers/code/rust/rust_routes.h"
#include "text/literal_layout.h"
#include "text/text_scan.h"

namespace tarnwick {
namespace {

// Holds references to the input, module scope and parse owned by parse_rust, so it lives only for
// that call.
struct RustParse {
    const ParseInput& input;
    const Scope& module;
    FileParse& parse;
    // The file's structs, enums and traits by name; a later item of the same
    // name replaces the earlier one.
    std::unordered_map<std::string, NodeId> local_types;
};

// Names the node from the item's name field. Every caller checks that this field exists before
// calling.
NodeId add_root_definition(TSNode item, NodeKind kind, RustParse& state) {
    return add_definition_node(item, field_text(item, "name", state.input.source), kind, state.module,
                               edge_category::DEFINES, state.input, state.parse)
        .id;
}

// "Vec<T>" gives "Vec"; text without a '<' is returned whole, because find gives npos.
std::string_view before_generics(std::string_view type_text) { return type_text.substr(0, type_text.find('<')); }

// foo() gives form None with name foo, crate::db::open() gives base "crate::db" with name open,
// self.save() gives Self, and user.save() gives Identifier with base user. a.b.c() gives Other
// with base "a.b". A call with no function field records nothing.
std::optional<CallQualifier> rust_call_qualifier(TSNode call, const SourceText& source) {
    const auto function = field_node(call, "function");
    if (!function) return std::nullopt;
    const std::string_view kind = node_kind_text(*function);
    if (kind == "identifier") return call_qualifier(ReceiverForm::None, {}, node_text(*function, source));
    if (kind == "scoped_identifier") {
        // crate::db::open: the whole path is the base.
        return call_qualifier(ReceiverForm::Identifier, field_text(*function, "path", source),
                              field_text(*function, "name", source));
    }
    if (kind == "field_expression") {
        const std::string_view field = field_text(*function, "field", source);
        const auto value = field_node(*function, "value");
        const std::string_view value_text = value ? node_text(*value, source) : std::string_view{};
        ReceiverForm form = ReceiverForm::Other;
        if (value_text == "self") {
            form = ReceiverForm::Self;
        } else if (value && has_kind(*value, "identifier")) {
            form = ReceiverForm::Identifier;
        }
        return call_qualifier(form, value_text, field);
    }
    // A generic function, a call result, a parenthesised closure.
    return call_qualifier(ReceiverForm::Other, node_text(*function, source), "");
}

// Every call of a body counts for its function or method, closures and
// blocks included; a function nested in the body is left alone. Macro
// arguments are token trees, not expressions, so calls written there are
// not seen.
void collect_rust_calls(TSNode body, const SourceText& source, NodeId caller, FileParse& parse) {
    // Only call_expression nodes are recorded; a method call is one too, with a field_expression
    // as its function.
    frame_stack_walk(body, {"function_item"}, [&](TSNode node) {
        if (!has_kind(node, "call_expression")) return;
        if (auto qualifier = rust_call_qualifier(node, source)) record_call(parse, caller, std::move(*qualifier));
    });
}

void first_pass(TSNode root, RustParse& state) {
    for (const TSNode item : named_children(root)) {
        const std::string_view kind = node_kind_text(item);
        NodeKind node_kind = 0;
        if (kind == "struct_item") {
            node_kind = node_kind::STRUCT;
        } else if (kind == "enum_item") {
            node_kind = node_kind::ENUM;
        } else if (kind == "trait_item") {
            node_kind = node_kind::INTERFACE;
        } else {
            continue;
        }
        // An item without a name gets no node and is not added to local_types.
        if (!field_node(item, "name")) continue;
        state.local_types[std::string(field_text(item, "name", state.input.source))] = add_root_definition(item, node_kind, state);
    }
}

std::optional<NodeId> local_type(std::string_view name, const RustParse& state) {
    // Types declared outside this file, and names written with a path, give nullopt, and callers
    // fall back to the module.
    const auto found = state.local_types.find(std::string(name));
    if (found == state.local_types.end()) return std::nullopt;
    return found->second;
}

// Methods hang under the implemented type when the file declares it, else
// under the module; their qualified name always carries the type as written.
void impl_rule(TSNode impl, RustParse& state) {
    const auto type = field_node(impl, "type");
    if (!type) return;
    // impl<T> Foo<T> is looked up as "Foo"; when Foo is not declared in this file, the methods
    // hang under the module node.
    const std::string_view impl_type = before_generics(node_text(*type, state.input.source));
    const NodeId parent = local_type(impl_type, state).value_or(state.module.id);

    if (const auto trait = field_node(impl, "trait")) {
        // Only a trait declared in this file gives an edge, and the edge starts at parent, which
        // is the module when the type is not local.
        if (const auto trait_id = local_type(before_generics(node_text(*trait, state.input.source)), state)) {
            state.parse.edges.push_back(Edge{parent, *trait_id, edge_category::IMPLEMENTS, Confidence::Strong});
        }
    }
    const auto body = field_node(impl, "body");
    if (!body) return;
    // The scope pairs the written type's name with the parent found for it.
    Scope scope{state.module.qname, parent};
    // With module qname m, impl Foo<T> gives methods qualified as m::Foo::name, whether or not Foo
    // was found.
    scope.qname.append("::").append(impl_type);
    for (const TSNode member : named_children(*body)) {
        // Only named functions in the impl body become methods; associated consts and types get no
        // node.
        if (!has_kind(member, "function_item") || !field_node(member, "name")) continue;
        const NodeId method = add_definition_node(member, field_text(member, "name", state.input.source),
                                                  node_kind::METHOD, scope, edge_category::DEFINES, state.input,
                                                  state.parse)
                                  .id;
        if (const auto method_body = field_node(member, "body")) {
            collect_rust_calls(*method_body, state.input.source, method, state.parse);
        }
    }
}

bool is_plain_literal(TSNode value) {
    const std::string_view kind = node_kind_text(value);
    return kind == "integer_literal" || kind == "float_literal" || kind == "string_literal" ||
           kind == "boolean_literal";
}

// A constant worth a node: documented, computed, or without a value.
void constant_rule(TSNode item, RustParse& state) {
    if (!field_node(item, "name")) return;
    const auto value = field_node(item, "value");
    // const MAX: u32 = 10; gets no node, but the same line under a doc comment does, and so does
    // const X: u32 = 2 * 5;.
    if (value && is_plain_literal(*value) && !doc_comment_for_node(item, state.input.source.bytes, *state.input.siblings)) return;
    add_root_definition(item, node_kind::STATE_VAR, state);
}

void second_pass(TSNode root, RustParse& state) {
    for (const TSNode item : named_children(root)) {
        const std::string_view kind = node_kind_text(item);
        // Each kind of top-level item is handled by its own branch; any other kind is ignored.
        if (kind == "impl_item") {
            impl_rule(item, state);
        } else if (kind == "function_item") {
            if (!field_node(item, "name")) continue;
            const NodeId function = add_root_definition(item, node_kind::FUNCTION, state);
            if (const auto body = field_node(item, "body")) {
                collect_rust_calls(*body, state.input.source, function, state.parse);
            }
        } else if (kind == "const_item" || kind == "static_item") {
            constant_rule(item, state);
        } else if (kind == "attribute_item") {
            // Reads outer attributes written exactly like #[get("/users")], which give GET /users
            // under the module.
            rust_attribute_route(node_text(item, state.input.source), state.module.id, state.input.repo, state.parse);
        } else if (kind == "use_declaration") {
            // Both import forms are appended one after the other, so a single declaration can give
            // records of both kinds.
            for (ImportStmt& import : rust_use_imports(node_text(item, state.input.source), state.input.module_path)) {
                state.parse.imports.push_back(std::move(import));
            }
            for (ImportStmt& import : rust_use_paths(item, state.input.source, state.input.module_path)) {
                state.parse.imports.push_back(std::move(import));
            }
        }
    }
}

}  // namespace

Result<FileParse, ParseError> parse_rust(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    // The sibling index lives on this frame and input keeps a pointer to it; constant_rule reads
    // it through doc_comment_for_node.
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_rust(), input);
    // When the tree cannot be built, the error is returned and no partial parse is given back.
    if (!started) return fail(std::move(started).error());
    RustParse state{input, started->module, started->parse, {}};
    // first_pass must run first, because impl_rule looks types and traits up in local_types.
    first_pass(started->root, state);
    second_pass(started->root, state);
    // The layout is computed once and shared by the three scans, so each scan can skip matches
    // that fall in comments or literals.
    const SourceLayout layout = source_layout(source, literal_syntax_of("rust"));
    // Each scan keeps its own key set, so a route found by two scans, or also by an attribute, is
    // recorded once per finder.
    scan_rust_route_calls(source, layout, started->module.id, repo, started->parse);
    // Builder calls give routes from verb words found near the path, but no handler references.
    scan_rust_builder_routes(source, layout, ".at(", repo, started->parse);
    scan_rust_builder_routes(source, layout, "Router::with_path(", repo, started->parse);
    return std::move(started->parse);
}

}  // namespace tarnwick
