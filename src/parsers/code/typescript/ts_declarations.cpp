#include "parsers/code/typescript/ts_declarations.h"

#include <array>
#include <utility>

#include "parsers/code/node_builders.h"
#include "parsers/code/typescript/ts_calls.h"
#include "parsers/code/typescript/ts_syntax.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick::typescript {
namespace {

// Strings shorter than this (in characters) are ordinary literals, not
// configuration worth a node of their own, unless documented.
constexpr std::size_t long_string_chars = 32;

std::string qualified(std::string_view parent_qname, std::string_view name) {
    std::string qname(parent_qname);
    qname += "::";
    qname += name;
    return qname;
}

// Pushes a Strong node under `parent` with its DEFINES edge and registers it.
NodeId define_node(Acc& acc, NodeKind kind, const std::string& qname, std::string_view name,
                   std::vector<Cell> cells, NodeId parent) {
    const NodeId id = code_node_id(acc.repo, kind, qname);
    acc.nodes.push_back(Node{id, acc.repo, Confidence::Strong, std::move(cells)});
    acc.edges.push_back(Edge{parent, id, edge_category::DEFINES, Confidence::Strong});
    add_node(acc.nav, id, name, qname, kind, parent);
    return id;
}

std::vector<Cell> cells_of(Acc& acc, TSNode node) {
    return build_node_cells(node, acc.shared_source, acc.rel_path, acc.siblings);
}

void visit_function_declaration(Acc& acc, TSNode node) {
    const auto name_node = field_node(node, "name");
    if (!name_node) return;
    const std::string name = text_of(*name_node, acc.source);
    const NodeId id = define_node(acc, node_kind::FUNCTION, qualified(acc.module_path, name), name,
                                  cells_of(acc, node), acc.module_id);
    acc.function_ids[name] = id;
    if (const auto body = field_node(node, "body")) walk_calls(acc, *body, id, std::nullopt);
}

bool is_function_value(TSNode value) {
    return has_kind(value, "function_expression") || has_kind(value, "arrow_function");
}

// const f = () => ..., let g = function () {...}: the function expression is
// the definition, so its cells (and its doc comment) come from the value.
void visit_declarators(Acc& acc, TSNode declaration) {
    for (TSNode declarator : named_children(declaration)) {
        if (!has_kind(declarator, "variable_declarator")) continue;
        const auto value = field_node(declarator, "value");
        const auto name_node = field_node(declarator, "name");
        if (!value || !is_function_value(*value)) continue;
        if (!name_node || !has_kind(*name_node, "identifier")) continue;
        const std::string name = text_of(*name_node, acc.source);
        const NodeId id = define_node(acc, node_kind::FUNCTION, qualified(acc.module_path, name),
                                      name, cells_of(acc, *value), acc.module_id);
        acc.function_ids[name] = id;
        if (const auto body = field_node(*value, "body")) walk_calls(acc, *body, id, std::nullopt);
    }
}

void visit_interface(Acc& acc, TSNode node) {
    const auto name_node = field_node(node, "name");
    if (!name_node) return;
    const std::string name = text_of(*name_node, acc.source);
    define_node(acc, node_kind::INTERFACE, qualified(acc.module_path, name), name,
                cells_of(acc, node), acc.module_id);
}

void push_heritage_edge(Acc& acc, NodeId class_id, TSNode type_node, NodeKind target_kind,
                        EdgeCategory category) {
    const auto name = type_ref_name(type_node, acc.source);
    if (!name) return;
    // The base type is assumed to live in this module; settle_heritage hands
    // it to the linker when the file declares no such type.
    const NodeId target = code_node_id(acc.repo, target_kind, qualified(acc.module_path, *name));
    acc.heritage.push_back(HeritageBase{acc.edges.size(), *name});
    acc.edges.push_back(Edge{class_id, target, category, Confidence::Weak});
}

void visit_heritage(Acc& acc, TSNode class_node, NodeId class_id) {
    const auto heritage = first_named_child_of_kind(class_node, "class_heritage");
    if (!heritage) return;
    for (TSNode clause : named_children(*heritage)) {
        if (has_kind(clause, "extends_clause")) {
            for (TSNode base : field_children(clause, "value"))
                push_heritage_edge(acc, class_id, base, node_kind::CLASS,
                                   edge_category::INHERITS_FROM);
        } else if (has_kind(clause, "implements_clause")) {
            for (TSNode type : named_children(clause))
                push_heritage_edge(acc, class_id, type, node_kind::INTERFACE,
                                   edge_category::IMPLEMENTS);
        }
    }
}

void visit_methods(Acc& acc, TSNode body, NodeId class_id, const std::string& class_qname) {
    for (TSNode member : named_children(body)) {
        if (!has_kind(member, "method_definition")) continue;
        const auto name_node = field_node(member, "name");
        if (!name_node) continue;
        const std::string name = text_of(*name_node, acc.source);
        const NodeId id = define_node(acc, node_kind::METHOD, qualified(class_qname, name), name,
                                      cells_of(acc, member), class_id);
        acc.method_ids[MethodKey{class_id, name}] = id;
        if (const auto method_body = field_node(member, "body"))
            walk_calls(acc, *method_body, id, class_id);
    }
}

// The parent comes from the walk: asking the tree for it, or scanning the
// root's statements for decorators, would cost time in proportion to the
// file for every class.
bool is_injectable_class(const Acc& acc, TSNode class_node, TSNode parent) {
    if (has_di_decorator(class_node, acc.source)) return true;
    // An exported class carries its decorators on the export statement.
    if (ts_node_eq(parent, acc.root)) return acc.root_has_di_decorator;
    return has_di_decorator(parent, acc.source);
}

std::optional<TSNode> constructor_of(TSNode body, std::string_view source) {
    for (TSNode member : named_children(body)) {
        if (!has_kind(member, "method_definition")) continue;
        const auto name_node = field_node(member, "name");
        if (name_node && raw_text(*name_node, source) == "constructor") return member;
    }
    return std::nullopt;
}

// Each typed constructor parameter of an injectable class is a dependency the
// framework injects; the linker resolves the type name through the imports.
void visit_constructor_injection(Acc& acc, TSNode body, NodeId class_id) {
    const auto constructor = constructor_of(body, acc.source);
    if (!constructor) return;
    const auto parameters = field_node(*constructor, "parameters");
    if (!parameters) return;
    for (TSNode parameter : named_children(*parameters)) {
        if (!has_kind(parameter, "required_parameter") && !has_kind(parameter, "optional_parameter"))
            continue;
        const auto annotation = field_node(parameter, "type");
        if (!annotation) continue;
        const auto type = first_named_child(*annotation);
        if (!type || has_kind(*type, "predefined_type")) continue;
        const auto name = type_ref_name(*type, acc.source);
        if (!name) continue;
        acc.unresolved.push_back(
            UnresolvedRef{class_id, acc.module_id, BareCall{*name}, edge_category::INJECTS});
    }
}

bool is_skipped_short_value(TSNode value, std::string_view source) {
    if (has_kind(value, "true") || has_kind(value, "false") || has_kind(value, "number"))
        return true;
    if (has_kind(value, "string"))
        return utf8_char_count(unquote_literal(text_of(value, source))) < long_string_chars;
    return false;
}

// Whether the declaration is written with the const keyword (not let or var).
bool declares_const(TSNode declaration) {
    TSTreeCursor cursor = ts_tree_cursor_new(declaration);
    bool found = false;
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            if (has_kind(ts_tree_cursor_current_node(&cursor), "const")) {
                found = true;
                break;
            }
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return found;
}

void visit_import_clause(Acc& acc, TSNode clause, const std::string& spec) {
    for (TSNode child : named_children(clause)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "namespace_import") {
            const auto alias = first_named_child(child);
            if (alias && has_kind(*alias, "identifier"))
                acc.imports.push_back(ImportStmt{std::string(acc.module_path),
                                                 ModuleImport{spec, text_of(*alias, acc.source)}});
        } else if (kind == "named_imports") {
            for (TSNode specifier : named_children(child)) {
                if (!has_kind(specifier, "import_specifier")) continue;
                const auto name = field_node(specifier, "name");
                if (!name) continue;
                std::optional<std::string> alias;
                if (const auto alias_node = field_node(specifier, "alias"))
                    alias = text_of(*alias_node, acc.source);
                acc.imports.push_back(ImportStmt{
                    std::string(acc.module_path),
                    SymbolImport{spec, text_of(*name, acc.source), std::move(alias), 0}});
            }
        } else if (kind == "identifier") {
            acc.imports.push_back(
                ImportStmt{std::string(acc.module_path),
                           SymbolImport{spec, "default", text_of(child, acc.source), 0}});
        }
    }
}

}  // namespace

void visit_top_level(Acc& acc, TSNode node, TSNode parent) {
    const std::string_view kind = node_kind_text(node);
    if (kind == "import_statement") {
        visit_import(acc, node);
    } else if (kind == "export_statement") {
        const auto declaration = field_node(node, "declaration");
        if (!declaration) return;
        if (has_kind(*declaration, "lexical_declaration")) export_state_vars(acc, *declaration);
        visit_top_level(acc, *declaration, node);
    } else if (kind == "class_declaration") {
        visit_class(acc, node, parent);
    } else if (kind == "function_declaration") {
        visit_function_declaration(acc, node);
    } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
        visit_declarators(acc, node);
    } else if (kind == "interface_declaration") {
        visit_interface(acc, node);
    } else if (kind == "expression_statement") {
        walk_calls(acc, node, acc.module_id, std::nullopt);
    }
}

void settle_heritage(Acc& acc) {
    if (acc.heritage.empty()) return;
    std::vector<bool> handed_on(acc.edges.size(), false);
    for (HeritageBase& base : acc.heritage) {
        const Edge& edge = acc.edges[base.edge];
        if (acc.nav.kinds.contains(edge.to)) continue;
        handed_on[base.edge] = true;
        acc.unresolved.push_back(UnresolvedRef{edge.from, acc.module_id, BareCall{std::move(base.name)}, edge.category});
    }
    std::size_t next = 0;
    for (std::size_t at = 0; at < acc.edges.size(); ++at) {
        if (handed_on[at]) continue;
        if (at != next) acc.edges[next] = std::move(acc.edges[at]);
        ++next;
    }
    acc.edges.resize(next);
    acc.heritage.clear();
}

void visit_class(Acc& acc, TSNode node, TSNode parent) {
    const auto name_node = field_node(node, "name");
    if (!name_node) return;
    const std::string name = text_of(*name_node, acc.source);
    const std::string qname = qualified(acc.module_path, name);
    const NodeId class_id =
        define_node(acc, node_kind::CLASS, qname, name, cells_of(acc, node), acc.module_id);
    visit_heritage(acc, node, class_id);
    const auto body = field_node(node, "body");
    if (!body) return;
    visit_methods(acc, *body, class_id, qname);
    if (is_injectable_class(acc, node, parent)) visit_constructor_injection(acc, *body, class_id);
}

void visit_import(Acc& acc, TSNode node) {
    const auto source_node = field_node(node, "source");
    if (!source_node) return;
    const std::string spec(unquote_literal(text_of(*source_node, acc.source)));
    const auto clause = first_named_child_of_kind(node, "import_clause");
    if (!clause) {
        acc.imports.push_back(ImportStmt{std::string(acc.module_path), ModuleImport{spec, std::nullopt}});
        return;
    }
    visit_import_clause(acc, *clause, spec);
}

void export_state_vars(Acc& acc, TSNode declaration) {
    if (!declares_const(declaration)) return;
    const std::optional<std::string> doc = doc_comment_for_node(declaration, acc.source, acc.siblings);
    for (TSNode declarator : named_children(declaration)) {
        if (!has_kind(declarator, "variable_declarator")) continue;
        const auto name_node = field_node(declarator, "name");
        if (!name_node || !has_kind(*name_node, "identifier")) continue;
        const auto value = field_node(declarator, "value");
        if (value) {
            if (is_function_value(*value)) continue;
            if (!doc && is_skipped_short_value(*value, acc.source)) continue;
        } else if (!doc) {
            continue;
        }
        std::vector<Cell> cells;
        const std::string_view code = raw_text(declarator, acc.source);
        cells.push_back(text_cell(cell_type::CODE, is_valid_utf8(code) ? shared_slice(acc.shared_source, code) : SharedText()));
        cells.push_back(json_cell(cell_type::POSITION, node_location_json(declarator, acc.rel_path)));
        if (doc) cells.push_back(text_cell(cell_type::DOC, *doc));
        const std::string name = text_of(*name_node, acc.source);
        define_node(acc, node_kind::STATE_VAR, qualified(acc.module_path, name), name,
                    std::move(cells), acc.module_id);
    }
}

std::optional<std::string> type_ref_name(TSNode node, std::string_view source) {
    if (has_kind(node, "comment")) return std::nullopt;
    if (has_kind(node, "generic_type")) {
        if (const auto name = field_node(node, "name")) node = *name;
    }
    const std::string text = text_of(node, source);
    std::string_view name = trim_whitespace(text);
    if (name.empty()) return std::nullopt;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    name = trim_whitespace(name.substr(0, name.find('<')));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

bool has_di_decorator(TSNode node, std::string_view source) {
    constexpr std::array<std::string_view, 4> injection_decorators = {"Component", "Directive",
                                                                      "Injectable", "Pipe"};
    for (TSNode decorator : named_children(node)) {
        if (!has_kind(decorator, "decorator")) continue;
        auto target = first_named_child(decorator);
        if (!target) continue;
        if (has_kind(*target, "call_expression")) {
            target = field_node(*target, "function");
            if (!target) continue;
        }
        const std::string text = text_of(*target, source);
        std::string_view name = trim_whitespace(text);
        if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
        for (std::string_view wanted : injection_decorators)
            if (name == wanted) return true;
    }
    return false;
}

}  // namespace tarnwick::typescript
