/*
 * Walks the top-level statements of a TypeScript-family file and turns them into definition nodes
 * under the MODULE: functions and function-valued declarators, interfaces, classes with their
 * methods, exported constants as STATE_VAR nodes, and import records. visit_top_level dispatches
 * by node kind and re-enters itself once for the declaration inside an export statement, passing
 * the export as parent so that decorators written on the export are seen. Each function or method
 * body goes to walk_calls with the new node as caller, and its name goes into ts.targets so the
 * post pass can resolve calls inside the file. Heritage edges are pushed weak with their edge
 * index kept in ts.heritage, and settle_heritage runs once the whole walk is done to hand bases
 * the file does not declare to the linker.
 */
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

// For example, qualified("m", "Base") gives "m::Base".
std::string qualified(std::string_view parent_qname, std::string_view name) {
    std::string qname(parent_qname);
    qname += "::";
    qname += name;
    return qname;
}

// A definition directly under the MODULE, its cells from `declaration`.
NodeId define_top_level(ScriptParse& ts, TSNode declaration, std::string_view name, NodeKind kind) {
    return add_definition_node(declaration, name, kind, ts.module, edge_category::DEFINES, ts.input, ts.parse).id;
}

// A declaration without a name gets no node, and the calls in its body are not recorded.
void visit_function_declaration(ScriptParse& ts, TSNode node) {
    const auto name_node = field_node(node, "name");
    if (!name_node) return;
    const std::string_view name = node_text(*name_node, ts.input.source);
    const NodeId id = define_top_level(ts, node, name, node_kind::FUNCTION);
    // A later function of the same name replaces this entry, so calls inside the file resolve to
    // the last one met.
    ts.targets.functions[std::string(name)] = id;
    // There is no calling class for a free function, so calls on this are not tied to a class.
    if (const auto body = field_node(node, "body")) walk_calls(ts, *body, id, std::nullopt);
}

// Only these two value kinds count as definitions; a class expression or a call that returns a
// function does not.
bool is_function_value(TSNode value) {
    return has_kind(value, "function_expression") || has_kind(value, "arrow_function");
}

// const f = () => ..., let g = function () {...}: the function expression is
// the definition, so its cells (and its doc comment) come from the value.
void visit_declarators(ScriptParse& ts, TSNode declaration) {
    // Declarators with a destructuring pattern as name, without a value, or with a non-function
    // value give no FUNCTION node here.
    for (TSNode declarator : named_children(declaration)) {
        if (!has_kind(declarator, "variable_declarator")) continue;
        const auto value = field_node(declarator, "value");
        const auto name_node = field_node(declarator, "name");
        if (!value || !is_function_value(*value)) continue;
        if (!name_node || !has_kind(*name_node, "identifier")) continue;
        const std::string_view name = node_text(*name_node, ts.input.source);
        // The value, not the declarator, is passed, so the node's position starts at the function
        // expression.
        const NodeId id = define_top_level(ts, *value, name, node_kind::FUNCTION);
        ts.targets.functions[std::string(name)] = id;
        if (const auto body = field_node(*value, "body")) walk_calls(ts, *body, id, std::nullopt);
    }
}

// Interfaces have no body to walk and no entry in ts.targets.
void visit_interface(ScriptParse& ts, TSNode node) {
    const auto name_node = field_node(node, "name");
    if (!name_node) return;
    define_top_level(ts, node, node_text(*name_node, ts.input.source), node_kind::INTERFACE);
}

// The index stored is edges.size() before the push, so it names the edge pushed right after; the
// two pushes must stay in this order, and no edge may be removed before settle_heritage reads the
// index.
void push_heritage_edge(ScriptParse& ts, NodeId class_id, TSNode type_node, NodeKind target_kind,
                        EdgeCategory category) {
    const auto name = type_ref_name(type_node, ts.input.source);
    if (!name) return;
    // The base type is assumed to live in this module; settle_heritage hands
    // it to the linker when the file declares no such type.
    const NodeId target = code_node_id(ts.input.repo, target_kind, qualified(ts.module.qname, *name));
    ts.heritage.push_back(HeritageBase{ts.parse.edges.size(), *name});
    ts.parse.edges.push_back(Edge{class_id, target, category, Confidence::Weak});
}

// An extends clause may list several values; each type in an implements clause is a named child,
// and comments among them are dropped by type_ref_name.
void visit_heritage(ScriptParse& ts, TSNode class_node, NodeId class_id) {
    const auto heritage = first_named_child_of_kind(class_node, "class_heritage");
    if (!heritage) return;
    for (TSNode clause : named_children(*heritage)) {
        if (has_kind(clause, "extends_clause")) {
            for (TSNode base : field_children(clause, "value"))
                push_heritage_edge(ts, class_id, base, node_kind::CLASS,
                                   edge_category::INHERITS_FROM);
        } else if (has_kind(clause, "implements_clause")) {
            for (TSNode type : named_children(clause))
                push_heritage_edge(ts, class_id, type, node_kind::INTERFACE,
                                   edge_category::IMPLEMENTS);
        }
    }
}

// Only method_definition members become METHOD nodes, keyed by (class id, name); two members of
// the same name, such as a getter and a setter, leave the later one in the table. The class id is
// the calling class for the walk of each body.
void visit_methods(ScriptParse& ts, TSNode body, const Scope& owner) {
    for (TSNode member : named_children(body)) {
        if (!has_kind(member, "method_definition")) continue;
        const auto name_node = field_node(member, "name");
        if (!name_node) continue;
        const std::string_view name = node_text(*name_node, ts.input.source);
        const NodeId id =
            add_definition_node(member, name, node_kind::METHOD, owner, edge_category::DEFINES, ts.input, ts.parse).id;
        ts.targets.methods[MethodKey{owner.id, std::string(name)}] = id;
        if (const auto method_body = field_node(member, "body"))
            walk_calls(ts, *method_body, id, owner.id);
    }
}

// The parent comes from the walk: asking the tree for it, or scanning the
// root's statements for decorators, would cost time in proportion to the
// file for every class.
bool is_injectable_class(const ScriptParse& ts, TSNode class_node, TSNode parent) {
    // A class that is not exported carries its decorators as its own children.
    if (has_di_decorator(class_node, ts.input.source)) return true;
    // An exported class carries its decorators on the export statement.
    if (ts_node_eq(parent, ts.root)) return ts.root_has_di_decorator;
    // Here the parent is the export statement.
    return has_di_decorator(parent, ts.input.source);
}

// The first method_definition named constructor is taken.
std::optional<TSNode> constructor_of(TSNode body, const SourceText& source) {
    for (TSNode member : named_children(body)) {
        if (!has_kind(member, "method_definition")) continue;
        const auto name_node = field_node(member, "name");
        if (name_node && node_text(*name_node, source) == "constructor") return member;
    }
    return std::nullopt;
}

// Each typed constructor parameter of an injectable class is a dependency the
// framework injects; the linker resolves the type name through the imports.
void visit_constructor_injection(ScriptParse& ts, TSNode body, NodeId class_id) {
    const auto constructor = constructor_of(body, ts.input.source);
    if (!constructor) return;
    const auto parameters = field_node(*constructor, "parameters");
    if (!parameters) return;
    for (TSNode parameter : named_children(*parameters)) {
        if (!has_kind(parameter, "required_parameter") && !has_kind(parameter, "optional_parameter"))
            continue;
        const auto annotation = field_node(parameter, "type");
        if (!annotation) continue;
        // The annotation's first named child is the type written after the colon.
        const auto type = first_named_child(*annotation);
        if (!type || has_kind(*type, "predefined_type")) continue;
        auto name = type_ref_name(*type, ts.input.source);
        if (!name) continue;
        add_unresolved_ref(ts.parse, class_id, ts.module.id, BareCall{std::move(*name)}, edge_category::INJECTS);
    }
}

bool is_skipped_short_value(TSNode value, const SourceText& source) {
    if (has_kind(value, "true") || has_kind(value, "false") || has_kind(value, "number"))
        return true;
    if (has_kind(value, "string"))
        return utf8_char_count(string_literal_content(value, source)) < long_string_chars;
    return false;
}

// Whether the declaration is written with the const keyword (not let or var).
bool declares_const(TSNode declaration) {
    // The cursor is deleted on the single exit, which is why the loop breaks instead of returning.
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

// `import d, { a as b } from 'm'` yields two records in order: a SymbolImport of "default" aliased
// d, then one of a aliased b; `* as ns` yields a ModuleImport aliased ns. The importing module is
// recorded as `from` on each.
void visit_import_clause(ScriptParse& ts, TSNode clause, const std::string& spec) {
    const SourceText& source = ts.input.source;
    const std::string from(ts.input.module_path);
    for (TSNode child : named_children(clause)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "namespace_import") {
            const auto alias = first_named_child(child);
            if (alias && has_kind(*alias, "identifier"))
                ts.parse.imports.push_back(
                    ImportStmt{from, ModuleImport{spec, std::string(node_text(*alias, source))}});
        } else if (kind == "named_imports") {
            for (TSNode specifier : named_children(child)) {
                if (!has_kind(specifier, "import_specifier")) continue;
                const auto name = field_node(specifier, "name");
                if (!name) continue;
                std::optional<std::string> alias;
                if (const auto alias_node = field_node(specifier, "alias"))
                    alias = std::string(node_text(*alias_node, source));
                ts.parse.imports.push_back(
                    ImportStmt{from, SymbolImport{spec, std::string(node_text(*name, source)), std::move(alias), 0}});
            }
        } else if (kind == "identifier") {
            ts.parse.imports.push_back(
                ImportStmt{from, SymbolImport{spec, "default", std::string(node_text(child, source)), 0}});
        }
    }
}

}  // namespace

// Kinds not listed here, such as type aliases or enums, add nothing; an export without a
// declaration, such as export { a }, returns early.
void visit_top_level(ScriptParse& ts, TSNode node, TSNode parent) {
    const std::string_view kind = node_kind_text(node);
    if (kind == "import_statement") {
        visit_import(ts, node);
    } else if (kind == "export_statement") {
        const auto declaration = field_node(node, "declaration");
        if (!declaration) return;
        // The exported declaration is also visited below for its function-valued declarators;
        // export_state_vars skips function values, so no name gets two nodes.
        if (has_kind(*declaration, "lexical_declaration")) export_state_vars(ts, *declaration);
        visit_top_level(ts, *declaration, node);
    } else if (kind == "class_declaration") {
        visit_class(ts, node, parent);
    } else if (kind == "function_declaration") {
        visit_function_declaration(ts, node);
    } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
        visit_declarators(ts, node);
    } else if (kind == "interface_declaration") {
        visit_interface(ts, node);
    } else if (kind == "expression_statement") {
        // Calls in top-level expression statements are attributed to the module itself.
        walk_calls(ts, node, ts.module.id, std::nullopt);
    }
}

// A base is kept when a node of its target id was added in this file and the target is not the
// class itself; otherwise the edge is marked and replaced by an unresolved reference of the same
// category, carrying the base name.
void settle_heritage(ScriptParse& ts) {
    if (ts.heritage.empty()) return;
    std::vector<Edge>& edges = ts.parse.edges;
    std::vector<bool> handed_on(edges.size(), false);
    for (HeritageBase& base : ts.heritage) {
        const Edge& edge = edges[base.edge];
        // A base named like the class itself (class Agent extends http.Agent)
        // is another class: the linker looks for it, and never takes the class.
        if (edge.to != edge.from && ts.parse.nav.kinds.contains(edge.to)) continue;
        handed_on[base.edge] = true;
        add_unresolved_ref(ts.parse, edge.from, ts.module.id, BareCall{std::move(base.name)}, edge.category);
    }
    // Stable compaction: kept edges slide forward in their order and the tail is cut, in one pass
    // over the edges.
    std::size_t next = 0;
    for (std::size_t at = 0; at < edges.size(); ++at) {
        if (handed_on[at]) continue;
        if (at != next) edges[next] = std::move(edges[at]);
        ++next;
    }
    edges.resize(next);
    // Cleared because the names were moved out and the indices no longer hold after the
    // compaction.
    ts.heritage.clear();
}

// An anonymous class gets no node; heritage is recorded even when the body is missing, but methods
// and injection need the body.
void visit_class(ScriptParse& ts, TSNode node, TSNode parent) {
    const auto name_node = field_node(node, "name");
    if (!name_node) return;
    const Scope owner = add_definition_node(node, node_text(*name_node, ts.input.source), node_kind::CLASS, ts.module,
                                            edge_category::DEFINES, ts.input, ts.parse);
    visit_heritage(ts, node, owner.id);
    const auto body = field_node(node, "body");
    if (!body) return;
    visit_methods(ts, *body, owner);
    if (is_injectable_class(ts, node, parent)) visit_constructor_injection(ts, *body, owner.id);
}

// A side-effect import such as import './polyfill' has no clause and becomes a ModuleImport
// without an alias; the spec has its quotes removed.
void visit_import(ScriptParse& ts, TSNode node) {
    const auto source_node = field_node(node, "source");
    if (!source_node) return;
    const std::string spec(string_literal_content(*source_node, ts.input.source));
    const auto clause = first_named_child_of_kind(node, "import_clause");
    if (!clause) {
        ts.parse.imports.push_back(ImportStmt{std::string(ts.input.module_path), ModuleImport{spec, std::nullopt}});
        return;
    }
    visit_import_clause(ts, *clause, spec);
}

// Only const declarations count. A declarator is kept when the declaration has a doc comment, or
// when its value is neither a function nor a short scalar: export const TIMEOUT = 30; is skipped,
// but kept with a doc comment above it. Function values are never kept here, and every declarator
// of a documented declaration shares the same doc.
void export_state_vars(ScriptParse& ts, TSNode declaration) {
    if (!declares_const(declaration)) return;
    const std::optional<std::string> doc = doc_comment_for_node(declaration, ts.input.source.bytes, *ts.input.siblings);
    for (TSNode declarator : named_children(declaration)) {
        if (!has_kind(declarator, "variable_declarator")) continue;
        const auto name_node = field_node(declarator, "name");
        if (!name_node || !has_kind(*name_node, "identifier")) continue;
        const auto value = field_node(declarator, "value");
        if (value) {
            if (is_function_value(*value)) continue;
            if (!doc && is_skipped_short_value(*value, ts.input.source)) continue;
        } else if (!doc) {
            continue;
        }
        // The declarator's own text and place, the documentation written
        // above the whole declaration.
        std::vector<Cell> cells;
        cells.push_back(text_cell(cell_type::CODE,
                                  shared_slice(ts.input.source.shared, node_text(declarator, ts.input.source))));
        cells.push_back(json_cell(cell_type::POSITION, node_location_json(declarator, ts.input.rel_path)));
        if (doc) cells.push_back(text_cell(cell_type::DOC, *doc));
        const std::string_view name = node_text(*name_node, ts.input.source);
        add_definition_node_with_cells(std::move(cells), name, qualified(ts.module.qname, name), node_kind::STATE_VAR,
                                       ts.module, edge_category::DEFINES, ts.input, ts.parse);
    }
}

// For ns.Repo<User> the generic type's name node is taken, then the text after the last dot gives
// "Repo"; any '<' still in the text cuts it there.
std::optional<std::string> type_ref_name(TSNode node, const SourceText& source) {
    if (has_kind(node, "comment")) return std::nullopt;
    if (has_kind(node, "generic_type")) {
        if (const auto name = field_node(node, "name")) node = *name;
    }
    std::string_view name = trim_whitespace(node_text(node, source));
    if (name.empty()) return std::nullopt;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    name = trim_whitespace(name.substr(0, name.find('<')));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// Only direct decorator children of the node are looked at; @Injectable() is read through the
// call's function, and @ng.Component({...}) gives "Component" after the last dot. The comparison
// is exact and case-sensitive.
bool has_di_decorator(TSNode node, const SourceText& source) {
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
        std::string_view name = trim_whitespace(node_text(*target, source));
        if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
        for (std::string_view wanted : injection_decorators)
            if (name == wanted) return true;
    }
    return false;
}

}  // namespace tarnwick::typescript
