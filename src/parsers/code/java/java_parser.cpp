#include "parsers/code/java/java_parser.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "parsers/code/grammars.h"
#include "parsers/code/java/java_file.h"
#include "parsers/code/java/java_methods.h"
#include "parsers/code/java/java_routes.h"
#include "parsers/code/node_builders.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 2> entity_annotations{"@Entity", "@Document"};
constexpr std::array<std::string_view, 6> stereotype_annotations{
    "@Service", "@Component", "@RestController", "@Controller", "@Repository", "@Configuration"};
constexpr std::array<std::string_view, 3> injection_annotations{"@Autowired", "@Inject", "@Resource"};
constexpr std::array<std::string_view, 10> repository_base_types{
    "Repository",           "JpaRepository",           "CrudRepository",          "R2dbcRepository",
    "MongoRepository",      "ReactiveCrudRepository",  "ReactiveMongoRepository", "JpaSpecificationExecutor",
    "ReactiveSortingRepository", "PagingAndSortingRepository"};
// Value types that are never injected dependencies.
constexpr std::array<std::string_view, 14> builtin_types{
    "Long",   "Byte",    "Float",   "Short",     "String",     "Object",     "Double",
    "Number", "Integer", "Boolean", "Character", "BigDecimal", "BigInteger", "CharSequence"};
// A constant initialised with one of these, and not documented, is too plain
// to be worth a node.
constexpr std::array<std::string_view, 11> literal_kinds{
    "true",
    "false",
    "null_literal",
    "string_literal",
    "character_literal",
    "hex_integer_literal",
    "octal_integer_literal",
    "binary_integer_literal",
    "decimal_integer_literal",
    "hex_floating_point_literal",
    "decimal_floating_point_literal"};

template <std::size_t N>
bool contains_any_annotation(std::string_view text, const std::array<std::string_view, N>& annotations) {
    for (const std::string_view annotation : annotations)
        if (contains_java_annotation(text, annotation)) return true;
    return false;
}

std::optional<NodeKind> java_type_kind(TSNode declaration) {
    const std::string_view kind = node_kind_text(declaration);
    if (kind == "class_declaration" || kind == "record_declaration") return node_kind::CLASS;
    if (kind == "interface_declaration") return node_kind::INTERFACE;
    if (kind == "enum_declaration") return node_kind::ENUM;
    return std::nullopt;
}

std::string java_package_qname(std::string_view dotted) {
    std::string out;
    out.reserve(dotted.size());
    for (const char c : dotted) {
        if (c == '.')
            out += "::";
        else
            out += c;
    }
    return out;
}

// The simple name of a written type: generic arguments and any package or
// outer-type qualification dropped.
std::string_view simple_type_name(std::string_view text) {
    text = trim_whitespace(text.substr(0, text.find('<')));
    const std::size_t last = text.find_last_of(".:");
    if (last != std::string_view::npos) text = text.substr(last + 1);
    return trim_whitespace(text);
}

void add_java_type_ref(std::string_view type_text, EdgeCategory category, NodeId from, const JavaFile& file,
                       JavaParse& out) {
    const std::string_view name = simple_type_name(type_text);
    if (name.empty()) return;
    add_unresolved_ref(out.result, from, file.module_id, BareCall{std::string(name)}, category);
}

bool is_java_builtin_type(std::string_view name) { return is_one_of(name, builtin_types); }

// The injected type of a field or parameter: a plain or qualified class name;
// generic, primitive and array types name no single dependency.
std::optional<std::string_view> java_injected_type_name(TSNode type, const JavaFile& file) {
    const std::string_view text = node_text(type, file.input.source);
    std::string_view name;
    if (has_kind(type, "type_identifier")) {
        name = text;
    } else if (has_kind(type, "scoped_type_identifier")) {
        const std::size_t dot = text.rfind('.');
        name = trim_whitespace(dot == std::string_view::npos ? text : text.substr(dot + 1));
    } else {
        return std::nullopt;
    }
    if (name.empty() || is_java_builtin_type(name)) return std::nullopt;
    return name;
}

void add_injection_ref(TSNode type, NodeId from, const JavaFile& file, JavaParse& out) {
    if (const auto name = java_injected_type_name(type, file)) {
        add_unresolved_ref(out.result, from, file.module_id, BareCall{std::string(*name)}, edge_category::INJECTS);
    }
}

// The annotations and modifier keywords written before a declaration.
std::optional<std::string_view> java_modifiers_text(TSNode declaration, const JavaFile& file) {
    for (const TSNode child : all_children(declaration))
        if (has_kind(child, "modifiers")) return node_text(child, file.input.source);
    return std::nullopt;
}

template <std::size_t N>
bool has_annotation(TSNode declaration, const std::array<std::string_view, N>& annotations, const JavaFile& file) {
    const auto modifiers = java_modifiers_text(declaration, file);
    return modifiers && contains_any_annotation(*modifiers, annotations);
}

void import_rule(TSNode declaration, const JavaFile& file, JavaParse& out) {
    std::string_view text = trim_whitespace(node_text(declaration, file.input.source));
    while (text.starts_with("import ")) text.remove_prefix(7);
    while (text.starts_with("static ")) text.remove_prefix(7);
    while (text.ends_with(';')) text.remove_suffix(1);
    text = trim_whitespace(text);
    const std::string from_module(file.input.module_path);
    if (text.size() >= 2 && text.ends_with(".*")) {
        while (text.ends_with(".*")) text.remove_suffix(2);
        out.result.imports.push_back(ImportStmt{from_module, ModuleImport{java_package_qname(text), std::nullopt}});
        return;
    }
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return;
    out.result.imports.push_back(ImportStmt{
        from_module,
        SymbolImport{java_package_qname(text.substr(0, dot)), std::string(text.substr(dot + 1)), std::nullopt, 0}});
}

// An entity type gets a DATA_ENTITY node named by the bare type name, so
// that every repository type of the repository reaches it whatever file it
// is declared in.
void add_data_entity(std::string_view name, NodeId type_id, const JavaFile& file, JavaParse& out) {
    const NodeId entity = code_node_id(file.input.repo, node_kind::DATA_ENTITY, name);
    std::vector<Cell> cells;
    cells.push_back(text_cell(cell_type::CODE, std::string(name)));
    out.result.nodes.push_back(Node{entity, file.input.repo, Confidence::Strong, std::move(cells)});
    out.result.edges.push_back(Edge{type_id, entity, edge_category::DEFINES, Confidence::Strong});
    add_node(out.result.nav, entity, name, name, node_kind::DATA_ENTITY, type_id);
}

// The entity of a repository base type's generic arguments
// (JpaRepository<Order, Long> gives Order).
std::optional<std::string_view> repository_entity(TSNode generic_type, const JavaFile& file) {
    std::optional<std::string_view> base;
    std::optional<TSNode> arguments;
    for (const TSNode child : named_children(generic_type)) {
        if (!base && (has_kind(child, "type_identifier") || has_kind(child, "scoped_type_identifier")))
            base = node_text(child, file.input.source);
        if (!arguments && has_kind(child, "type_arguments")) arguments = child;
    }
    if (!base || !arguments || !is_one_of(simple_type_name(*base), repository_base_types)) return std::nullopt;
    for (const TSNode argument : named_children(*arguments)) {
        const std::string_view name = simple_type_name(node_text(argument, file.input.source));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

void detect_repository(TSNode declaration, NodeId type_id, const JavaFile& file, JavaParse& out) {
    for (const TSNode clause : named_children(declaration)) {
        const std::string_view kind = node_kind_text(clause);
        if (kind != "superclass" && kind != "super_interfaces" && kind != "extends_interfaces") continue;
        walk_named_depth_first(clause, [&](TSNode node) {
            if (has_kind(node, "generic_type")) {
                // The entity is declared in another file, if anywhere: the
                // linker makes the edge when the repository has it.
                if (const auto entity = repository_entity(node, file))
                    add_unresolved_ref(out.result, type_id, file.module_id, BareCall{std::string(*entity)},
                                       edge_category::ACCESSES_DATA);
            }
            return true;
        });
    }
}

bool has_literal_value(TSNode declarator) {
    const auto value = field_node(declarator, "value");
    return value && is_one_of(node_kind_text(*value), literal_kinds);
}

void field_rules(TSNode field, const Scope& type, const JavaFile& file, JavaParse& out) {
    const std::string_view text = node_text(field, file.input.source);
    if (text.find("static") != std::string_view::npos && text.find("final") != std::string_view::npos) {
        const bool documented = doc_comment_for_node(field, file.input.source.bytes, *file.input.siblings).has_value();
        for (const TSNode declarator : field_children(field, "declarator")) {
            if (!field_node(declarator, "name")) continue;
            if (!documented && has_literal_value(declarator)) continue;
            add_definition_node(field, field_text(declarator, "name", file.input.source), node_kind::STATE_VAR, type,
                                edge_category::DEFINES, file.input, out.result);
        }
    }
    if (!has_annotation(field, injection_annotations, file)) return;
    if (const auto field_type = field_node(field, "type")) add_injection_ref(*field_type, type.id, file, out);
}

void constructor_injection(TSNode constructor, NodeId type_id, const JavaFile& file, JavaParse& out) {
    const auto parameters = field_node(constructor, "parameters");
    if (!parameters) return;
    for (const TSNode parameter : named_children(*parameters)) {
        if (!has_kind(parameter, "formal_parameter")) continue;
        if (const auto type = field_node(parameter, "type")) add_injection_ref(*type, type_id, file, out);
    }
}

// One type whose members are being walked.
struct TypeInWalk {
    TSNode declaration;
    Scope scope;
    std::size_t route_type = 0;  // the type's entry in JavaParse::route_prefixes
    std::vector<TSNode> members;
    std::size_t next_member = 0;
    bool stereotyped = false;
};

// Makes the type's node and references; gives the type to walk when it has a
// body.
std::optional<TypeInWalk> enter_java_type(TSNode declaration, const Scope& parent, std::size_t parent_route_type,
                                          const JavaFile& file, JavaParse& out) {
    if (!field_node(declaration, "name")) return std::nullopt;
    const auto kind = java_type_kind(declaration);
    if (!kind) return std::nullopt;
    const std::string_view name = field_text(declaration, "name", file.input.source);
    Scope type = add_definition_node(declaration, name, *kind, parent, edge_category::DEFINES, file.input, out.result);
    if (const auto superclass = field_node(declaration, "superclass")) {
        for (const TSNode base : named_children(*superclass))
            add_java_type_ref(node_text(base, file.input.source), edge_category::INHERITS_FROM, type.id, file, out);
    }
    if (const auto interfaces = field_node(declaration, "interfaces")) {
        for (const TSNode list : named_children(*interfaces)) {
            for (const TSNode api : named_children(list))
                add_java_type_ref(node_text(api, file.input.source), edge_category::IMPLEMENTS, type.id, file, out);
        }
    }
    if (has_annotation(declaration, entity_annotations, file)) add_data_entity(name, type.id, file, out);
    detect_repository(declaration, type.id, file, out);
    const auto body = field_node(declaration, "body");
    if (!body) return std::nullopt;
    const std::size_t route_type = add_java_route_type(declaration, parent_route_type, file.input.source.bytes,
                                                       file.annotations, out.route_prefixes);
    return TypeInWalk{declaration, std::move(type), route_type, named_children(*body), 0,
                      has_annotation(declaration, stereotype_annotations, file)};
}

// Walks a type and its nested types with an explicit stack. A type's
// annotation routes are read after all its members, so the routes of its
// methods and nested types come first.
void walk_java_type(TSNode declaration, const Scope& parent, const JavaFile& file, JavaParse& out) {
    std::vector<TypeInWalk> stack;
    if (auto type = enter_java_type(declaration, parent, JavaRoutePrefixes::npos_type, file, out)) {
        stack.push_back(std::move(*type));
    }
    while (!stack.empty()) {
        if (stack.back().next_member == stack.back().members.size()) {
            const TypeInWalk& done = stack.back();
            scan_java_route_annotations(done.declaration, java_text_valid(done.declaration, file),
                                        file.input.source.bytes, file.annotations, out.route_prefixes, done.scope.id,
                                        file.input.repo, out.result);
            stack.pop_back();
            continue;
        }
        const TSNode member = stack.back().members[stack.back().next_member++];
        const Scope scope = stack.back().scope;
        const std::string_view kind = node_kind_text(member);
        if (java_type_kind(member)) {
            const std::size_t route_type = stack.back().route_type;
            if (auto nested = enter_java_type(member, scope, route_type, file, out)) stack.push_back(std::move(*nested));
        } else if (kind == "method_declaration") {
            walk_java_method(member, scope, stack.back().route_type, file, out);
        } else if (kind == "constructor_declaration") {
            walk_java_method(member, scope, stack.back().route_type, file, out);
            if (stack.back().stereotyped) constructor_injection(member, scope.id, file, out);
        } else if (kind == "field_declaration") {
            field_rules(member, scope, file, out);
        }
    }
}

}  // namespace

bool contains_java_annotation(std::string_view text, std::string_view annotation) {
    if (annotation.empty()) return false;
    for (std::size_t at = text.find(annotation); at != std::string_view::npos; at = text.find(annotation, at + 1)) {
        const std::size_t after = at + annotation.size();
        if (after == text.size()) return true;
        if (!is_ascii_alnum(text[after]) && text[after] != '_') return true;
    }
    return false;
}

bool java_text_valid(TSNode node, const JavaFile& file) {
    if (file.input.source.valid_utf8) return true;
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    const std::string_view bytes = file.input.source.bytes;
    return start <= end && end <= bytes.size() && is_valid_utf8(bytes.substr(start, end - start));
}

Result<FileParse, ParseError> parse_java(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    auto started = start_parse(tree_sitter_java(), input);
    if (!started) return fail(std::move(started).error());
    const JavaFile file{input, started->module.id, index_java_annotations(source)};
    JavaParse out{std::move(started->parse), {}};
    for (const TSNode child : named_children(started->root)) {
        if (has_kind(child, "import_declaration")) {
            import_rule(child, file, out);
        } else if (java_type_kind(child)) {
            walk_java_type(child, started->module, file, out);
        }
    }
    scan_java_route_text(source, repo, out.result);
    return std::move(out.result);
}

}  // namespace tarnwick
