#include "parsers/code/dart/dart_parser.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "parsers/code/dart/dart_http.h"
#include "parsers/code/dart/dart_routes.h"
#include "parsers/code/dart/dart_syntax.h"
#include "parsers/code/frame/parser_frame.h"
#include "text/text_scan.h"
#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// Constants whose value is one of these and that carry no documentation are
// left out: they tell a reader nothing their name does not.
constexpr std::array<std::string_view, 7> kPlainLiterals = {
    "true", "false", "null_literal", "string_literal", "hex_integer_literal", "decimal_integer_literal",
    "decimal_floating_point_literal",
};

// How far back a constant list looks for the modifier its documentation
// stands above.
constexpr int kDocAnchorLookBack = 8;

struct DartParse {
    const ParseInput& input;
    FileParse& parse;
    Scope module;
    EndpointSet endpoints{};
};

// An import prefix (the p of p.Base) stands in a type list as a type name of
// its own, followed by the '.'. The list's children are read once, in order:
// asking the runtime for each child's next sibling walks the list again.
bool is_import_prefix(std::span<const TSNode> children, std::size_t at) {
    if (at + 1 >= children.size()) return false;
    const TSNode next = children[at + 1];
    return !ts_node_is_named(next) && node_kind_text(next) == ".";
}

void add_dart_type_list_refs(TSNode list, NodeId class_id, NodeId module_id, const SourceText& source,
                             FileParse& parse) {
    const std::vector<TSNode> children = all_children(list);
    for (std::size_t at = 0; at < children.size(); ++at) {
        const TSNode child = children[at];
        if (!ts_node_is_named(child)) continue;
        if (has_kind(child, "type_arguments") || is_import_prefix(children, at)) continue;
        add_dart_base_ref(node_text(child, source), edge_category::IMPLEMENTS, class_id, module_id, parse);
    }
}

// The superclass's base: its last type name before any type arguments or
// mixins (extends p.Base<T> with M gives Base).
std::optional<TSNode> superclass_base(TSNode superclass) {
    std::optional<TSNode> base;
    for (const TSNode child : named_children(superclass)) {
        if (has_any_kind(child, {"type_arguments", "mixins"})) break;
        if (has_kind(child, kDartGrammar.base_type)) base = child;
    }
    return base;
}

// The bases are references the linker resolves by name, in this file or
// another one: an edge is made only to a class the repository declares.
void add_class_bases(TSNode declaration, NodeId class_id, DartParse& state) {
    const SourceText& source = state.input.source;
    const NodeId module_id = state.module.id;
    if (const auto superclass = field_node(declaration, "superclass")) {
        if (const auto base = superclass_base(*superclass))
            add_dart_base_ref(node_text(*base, source), edge_category::INHERITS_FROM, class_id, module_id, state.parse);
        for (const TSNode child : named_children(*superclass))
            if (has_kind(child, "mixins")) add_dart_type_list_refs(child, class_id, module_id, source, state.parse);
    }
    if (const auto interfaces = field_node(declaration, "interfaces"))
        add_dart_type_list_refs(*interfaces, class_id, module_id, source, state.parse);
}

// The cells of a function or method spread over its signature and the body
// that follows it: the text from the signature's start to the body's end, those
// rows, and the documentation above the signature.
std::vector<Cell> member_cells(TSNode signature, std::optional<TSNode> body, const ParseInput& input) {
    const TSNode last = body ? *body : signature;
    const std::uint32_t start = ts_node_start_byte(signature);
    const std::uint32_t end = ts_node_end_byte(last);
    std::string_view code = input.source.bytes.substr(start, end - start);
    if (!input.source.valid_utf8 && !is_valid_utf8(code)) code = {};
    std::vector<Cell> cells;
    cells.push_back(Cell{cell_type::CODE, CellPayload{TextPayload{shared_slice(input.source.shared, code)}}});
    cells.push_back(Cell{cell_type::POSITION,
                         CellPayload{JsonPayload{location_json(input.rel_path, ts_node_start_point(signature).row,
                                                               ts_node_end_point(last).row)}}});
    if (auto doc = doc_comment_for_node(signature, input.source.bytes, *input.siblings))
        cells.push_back(Cell{cell_type::DOC, CellPayload{TextPayload{std::move(*doc)}}});
    return cells;
}

// The body of the signature at `at` among its siblings: the next one past
// comments when it is a function body. A signature without one (abstract,
// external) has none.
std::optional<TSNode> body_after(std::span<const TSNode> siblings, std::size_t at) {
    for (std::size_t next = at + 1; next < siblings.size(); ++next) {
        const TSNode sibling = siblings[next];
        if (has_any_kind(sibling, {"comment", "documentation_comment"})) continue;
        if (has_kind(sibling, kDartGrammar.function_body)) return sibling;
        return std::nullopt;
    }
    return std::nullopt;
}

// The members of a class body: each method signature with the body that
// follows it. A named method makes a METHOD node; the body's client calls
// belong to that METHOD, or to the class when the member made no node
// (constructors, getters, setters, operators).
void walk_class_members(TSNode class_body, const Scope& class_scope, DartParse& state) {
    const std::vector<TSNode> members = named_children(class_body);
    NodeId caller = class_scope.id;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const TSNode member = members[i];
        if (has_kind(member, kDartGrammar.class_member_signature)) {
            caller = class_scope.id;
            const auto name = dart_member_name(member, state.input.source);
            if (!name || name->empty()) continue;
            const std::optional<TSNode> body = body_after(members, i);
            std::string qname = class_scope.qname;
            qname.append("::").append(*name);
            caller = add_definition_node_with_cells(member_cells(member, body, state.input), *name, std::move(qname),
                                                    node_kind::METHOD, class_scope, edge_category::DEFINES,
                                                    state.input, state.parse)
                         .id;
        } else if (has_kind(member, kDartGrammar.function_body)) {
            detect_dart_http_calls(member, caller, state.input, state.parse, state.endpoints);
            caller = class_scope.id;
        }
    }
}

void add_dart_class(TSNode declaration, DartParse& state) {
    const auto name = dart_identifier_child_text(declaration, state.input.source);
    if (!name || name->empty()) return;
    const Scope made = add_definition_node(declaration, *name, node_kind::CLASS, state.module, edge_category::DEFINES,
                                           state.input, state.parse);
    add_class_bases(declaration, made.id, state);
    for (const TSNode child : named_children(declaration))
        if (has_kind(child, "class_body")) walk_class_members(child, made, state);
}

void add_dart_enum(TSNode declaration, DartParse& state) {
    std::optional<std::string_view> name;
    if (field_node(declaration, "name")) name = field_text(declaration, "name", state.input.source);
    else name = dart_identifier_child_text(declaration, state.input.source);
    if (!name || name->empty()) return;
    add_definition_node(declaration, *name, node_kind::ENUM, state.module, edge_category::DEFINES, state.input,
                        state.parse);
}

// A top-level function: its signature and the body that follows it as the
// signature's sibling, as a method's.
void add_dart_function(TSNode signature, std::optional<TSNode> body, DartParse& state) {
    const auto name = dart_member_name(signature, state.input.source);
    if (!name || name->empty()) return;
    std::string qname = state.module.qname;
    qname.append("::").append(*name);
    add_definition_node_with_cells(member_cells(signature, body, state.input), *name, std::move(qname),
                                   node_kind::FUNCTION, state.module, edge_category::DEFINES, state.input,
                                   state.parse);
}

bool is_constant_modifier(TSNode node) {
    for (const std::string_view kind : kDartGrammar.constant_modifiers)
        if (has_kind(node, kind)) return true;
    return false;
}

// The node a constant list's documentation stands above: its const, final
// or late modifier among the 8 siblings before it, else the list itself.
TSNode doc_anchor(TSNode list, SiblingIndex& siblings) {
    const std::span<const TSNode> before = sibling_place(list, siblings).before;
    const std::size_t looked_at = std::min(before.size(), static_cast<std::size_t>(kDocAnchorLookBack));
    for (std::size_t i = 1; i <= looked_at; ++i)
        if (is_constant_modifier(before[before.size() - i])) return before[before.size() - i];
    return list;
}

// An undocumented constant whose value is exactly one plain literal.
bool is_plain_literal_value(const std::vector<TSNode>& value) {
    if (value.size() != 1) return false;
    for (const std::string_view kind : kPlainLiterals)
        if (has_kind(value[0], kind)) return true;
    return false;
}

// Each constant of a top-level list: the name is its first identifier, the
// value the named children after it.
void add_dart_constants(TSNode list, DartParse& state) {
    const std::optional<std::string> doc = doc_comment_for_node(doc_anchor(list, *state.input.siblings), state.input.source.bytes, *state.input.siblings);
    for (const TSNode declaration : named_children(list)) {
        if (!has_kind(declaration, "static_final_declaration")) continue;
        const std::vector<TSNode> parts = named_children(declaration);
        if (parts.empty() || !has_kind(parts[0], "identifier")) continue;
        const std::string_view name = node_text(parts[0], state.input.source);
        if (name.empty()) continue;
        if (!doc && is_plain_literal_value({parts.begin() + 1, parts.end()})) continue;
        std::vector<Cell> cells = build_node_cells(declaration, state.input.source.shared, state.input.rel_path, *state.input.siblings);
        const bool has_doc = std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.kind == cell_type::DOC; });
        if (doc && !has_doc) cells.push_back(Cell{cell_type::DOC, CellPayload{TextPayload{*doc}}});
        std::string qname = state.module.qname;
        qname.append("::").append(name);
        add_definition_node_with_cells(std::move(cells), name, std::move(qname), node_kind::STATE_VAR, state.module,
                                       edge_category::DEFINES, state.input, state.parse);
    }
}

void add_dart_import(TSNode directive, DartParse& state) {
    auto path = dart_import_path(node_text(directive, state.input.source));
    if (!path) return;
    state.parse.imports.push_back(
        ImportStmt{std::string(state.input.module_path), ModuleImport{std::move(*path), std::nullopt}});
}

// The file's top-level declarations, in order; nothing nested is walked but
// the members of classes.
void walk_dart_declarations(TSNode root, DartParse& state) {
    const std::vector<TSNode> children = named_children(root);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const TSNode child = children[i];
        const std::string_view kind = node_kind_text(child);
        if (kind == "import_or_export") add_dart_import(child, state);
        else if (kind == "enum_declaration") add_dart_enum(child, state);
        else if (kind == kDartGrammar.class_declaration) add_dart_class(child, state);
        else if (kind == "function_signature") add_dart_function(child, body_after(children, i), state);
        else if (kind == "static_final_declaration_list") add_dart_constants(child, state);
    }
}

}  // namespace

std::optional<std::string> dart_import_path(std::string_view directive) {
    std::string_view text = trim_whitespace(directive);
    if (text.size() < 6 || !text.starts_with("import")) return std::nullopt;
    text = trim_prefix_repeatedly(text, "import ");
    text = text.substr(0, skip_bytes_back(text, text.size(), ";"));
    text = trim_whitespace(text);
    text = trim_char(text, '\'');
    text = trim_char(text, '"');
    return std::string(text);
}

void add_dart_base_ref(std::string_view type_text, EdgeCategory category, NodeId class_id, NodeId module_id,
                       FileParse& parse) {
    std::string_view name = trim_whitespace(type_text.substr(0, type_text.find('<')));
    const std::size_t separator = name.find_last_of(".:");
    if (separator != std::string_view::npos) name = name.substr(separator + 1);
    name = trim_whitespace(name);
    if (name.empty()) return;
    add_unresolved_ref(parse, class_id, module_id, BareCall{std::string(name)}, category);
}

Result<FileParse, ParseError> parse_dart(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_dart(), input);
    if (!started) return fail(std::move(started).error());
    DartParse state{input, started->parse, started->module};
    walk_dart_declarations(started->root, state);
    RouteKeySet made;
    scan_dart_goroute_paths(input.source.bytes, repo, started->parse, made);
    scan_dart_verb_routes(input.source.bytes, repo, started->parse, made);
    return std::move(started->parse);
}

}  // namespace tarnwick
