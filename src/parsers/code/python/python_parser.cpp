/*
 * Turns one Python source file into a FileParse: the module's docstring goes onto the first node,
 * then two walks over the top-level statements fill the parse. A pre-pass records each top-level
 * class's __tablename__ as a DATA_ENTITY id. The main pass then emits imports, classes, functions,
 * module-level calls and upper-case constants, and its bodies can look up a table for any class in
 * the file whatever the order. Calls collected along the way are resolved against the file's
 * targets only at the end. Only the quote-stripping, decorator-splitting, cell-building and
 * parse_python functions have external linkage.
 */
#include "parsers/code/python/python_parser.h"

#include <algorithm>
#include <cstdint>

#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "parsers/code/python/python_calls.h"
#include "parsers/code/python/python_definitions.h"
#include "parsers/code/python/python_file.h"
#include "parsers/code/syntax_tree.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

// Where a node's docstring may open: a module itself, any other node its
// body (a file the parser recovered in may have an ERROR node as its root).
std::optional<TSNode> docstring_container(TSNode node) {
    if (has_kind(node, "module")) return node;
    return python_field(node, PythonField::body);
}

// The docstring opening a module or a definition's body.
std::optional<std::string> python_docstring(std::optional<TSNode> container, const SourceText& source) {
    if (!container) return std::nullopt;
    const TSNode first = ts_node_named_child(*container, 0);
    // Only a bare string as the very first statement counts; a string later in the body, or one
    // inside a larger expression, gives no docstring.
    if (ts_node_is_null(first) || !has_kind(first, "expression_statement")) return std::nullopt;
    const TSNode literal = ts_node_named_child(first, 0);
    if (ts_node_is_null(literal) || !has_kind(literal, "string")) return std::nullopt;
    // The prefix and quotes are stripped, but indentation inside the string is kept as written.
    return std::string(strip_python_string_quotes(node_text(literal, source)));
}

// Scans one class body for a string assigned to __tablename__.
void record_table_name(TSNode class_node, const PythonFile& file, PythonState& state) {
    const std::string_view class_name = python_field_text(class_node, PythonField::name, file.input.source);
    const auto body = python_field(class_node, PythonField::body);
    // A class missing its name or its body records nothing.
    if (!python_field(class_node, PythonField::name) || !body) return;
    // Only direct statements of the class body are scanned, so an assignment inside a method or an
    // if block is never seen.
    for (const TSNode statement : named_children(*body)) {
        if (!has_kind(statement, "expression_statement")) continue;
        for (const TSNode assignment : named_children(statement)) {
            if (!has_kind(assignment, "assignment")) continue;
            const auto left = python_field(assignment, PythonField::left);
            const auto right = python_field(assignment, PythonField::right);
            // Only a plain identifier on the left and a string literal on the right qualifies; a
            // variable or expression on the right is skipped.
            if (!left || !has_kind(*left, "identifier") ||
                node_text(*left, file.input.source) != "__tablename__" || !right ||
                !has_kind(*right, "string")) {
                continue;
            }
            const std::string_view table = strip_python_string_quotes(node_text(*right, file.input.source));
            if (!table.empty()) {
                // Example: __tablename__ = "users" in class User maps "User" to the DATA_ENTITY id
                // built from "data_entity:sql:users"; a later class named User overwrites the
                // entry.
                state.table_entities[std::string(class_name)] = code_node_id(
                    file.input.repo, node_kind::DATA_ENTITY, "data_entity:sql:" + std::string(table));
            }
            // The first qualifying assignment ends the scan even when its string is empty, so a
            // second __tablename__ in the same class is ignored.
            return;
        }
    }
}

void table_name_prepass(TSNode root, const PythonFile& file, PythonState& state) {
    // Only a file that spells the name can assign it.
    if (file.input.source.bytes.find("__tablename__") == std::string_view::npos) return;
    // Only top-level classes, bare or decorated, are checked; classes nested in functions, other
    // classes or blocks never get a table.
    for (const TSNode child : named_children(root)) {
        if (has_kind(child, "class_definition")) {
            record_table_name(child, file, state);
        } else if (has_kind(child, "decorated_definition")) {
            const auto split = split_decorated_definition(child);
            if (split.definition && has_kind(*split.definition, "class_definition")) {
                record_table_name(*split.definition, file, state);
            }
        }
    }
}

std::optional<std::string> optional_text(std::optional<TSNode> node, const SourceText& source) {
    if (!node) return std::nullopt;
    return std::string(node_text(*node, source));
}

void import_rule(TSNode statement, const PythonFile& file, PythonState& state) {
    // Each module of import a.b as c, d becomes its own record: ("a.b", "c") and ("d", no alias).
    // An aliased import lacking either part is dropped.
    for (const TSNode child : named_children(statement)) {
        if (has_kind(child, "aliased_import")) {
            const auto name = python_field(child, PythonField::name);
            const auto alias = python_field(child, PythonField::alias);
            if (!name || !alias) continue;
            state.parse.imports.push_back(ImportStmt{
                std::string(file.input.module_path),
                ModuleImport{std::string(node_text(*name, file.input.source)), optional_text(alias, file.input.source)}});
        } else if (has_kind(child, "dotted_name")) {
            state.parse.imports.push_back(ImportStmt{
                std::string(file.input.module_path),
                ModuleImport{std::string(node_text(child, file.input.source)), std::nullopt}});
        }
    }
}

void from_import_rule(TSNode statement, const PythonFile& file, PythonState& state) {
    const auto module_name = python_field(statement, PythonField::module_name);
    std::string module;
    std::uint32_t level = 0;
    if (module_name && has_kind(*module_name, "dotted_name")) {
        module = node_text(*module_name, file.input.source);
    } else if (module_name && has_kind(*module_name, "relative_import")) {
        const std::string_view text = node_text(*module_name, file.input.source);
        // Leading dots give the level and the rest the module: "..pkg" gives level 2 and module
        // "pkg". For a bare ".", find_first_not_of returns npos, which min clamps to the size,
        // giving level 1 and an empty module.
        const std::size_t dots = std::min(text.find_first_not_of('.'), text.size());
        level = static_cast<std::uint32_t>(dots);
        module = text.substr(dots);
    }
    // A module_name of any other kind, or none, leaves the module empty at level 0.
    bool module_name_skipped = false;
    for (const TSNode child : named_children(statement)) {
        // The module name is itself a named child of the statement; skipping that one node once,
        // by identity, keeps from a.b import c from also importing "a.b" as a symbol.
        if (module_name && !module_name_skipped && ts_node_eq(child, *module_name)) {
            module_name_skipped = true;
            continue;
        }
        std::optional<SymbolImport> symbol;
        if (has_kind(child, "aliased_import")) {
            const auto name = python_field(child, PythonField::name);
            if (!name) continue;
            // Example: from .m import x as y gives SymbolImport{"m", "x", "y", 1}.
            symbol = SymbolImport{module, std::string(node_text(*name, file.input.source)),
                                  optional_text(python_field(child, PythonField::alias), file.input.source), level};
        } else if (has_kind(child, "dotted_name")) {
            symbol = SymbolImport{module, std::string(node_text(child, file.input.source)), std::nullopt, level};
        }
        // Named children of any other kind produce no record.
        if (symbol) state.parse.imports.push_back(ImportStmt{std::string(file.input.module_path), std::move(*symbol)});
    }
}

// Upper-case names only: no ASCII lower-case letter and at least one
// upper-case one (MAX_SIZE, X1 and API_V2 qualify; Api_KEY, _ and __all__ not).
bool is_constant_name(std::string_view name) {
    bool has_upper = false;
    for (const char c : name) {
        if (c >= 'a' && c <= 'z') return false;
        if (c >= 'A' && c <= 'Z') has_upper = true;
    }
    return has_upper;
}

void module_constant_rule(TSNode statement, const PythonFile& file, PythonState& state) {
    for (const TSNode child : named_children(statement)) {
        if (!has_kind(child, "assignment")) continue;
        const auto left = python_field(child, PythonField::left);
        // Only a plain name with a value qualifies: an annotation without a right side, or a tuple
        // or attribute target, is skipped.
        if (!left || !has_kind(*left, "identifier") || !python_field(child, PythonField::right)) continue;
        const std::string_view name = node_text(*left, file.input.source);
        // Example: MAX_SIZE = 10 yields a STATE_VAR named MAX_SIZE with qname "<module
        // qname>::MAX_SIZE", defined by the module, whose code cell holds the whole statement.
        if (!is_constant_name(name)) continue;
        // A statement has no body, so no docstring.
        add_definition_node_with_cells(python_definition_cells(statement, std::nullopt, file.input.source,
                                                               file.input.rel_path),
                                       name,
                                       file.module.qname + "::" + std::string(name), node_kind::STATE_VAR,
                                       file.module, edge_category::DEFINES, file.input, state.parse);
    }
}

void main_pass(TSNode root, const PythonFile& file, PythonState& state) {
    // Only top-level statements are dispatched; definitions and imports inside if, try or with
    // blocks at module level are not visited, and other kinds are ignored.
    for (const TSNode child : named_children(root)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "import_statement") {
            import_rule(child, file, state);
        } else if (kind == "import_from_statement") {
            from_import_rule(child, file, state);
        } else if (kind == "class_definition") {
            parse_python_class(child, file, state);
        } else if (kind == "function_definition") {
            parse_python_function(child, {}, file, state);
        } else if (kind == "decorated_definition") {
            auto split = split_decorated_definition(child);
            // A decorated node with neither class nor function is skipped; decorators are passed
            // to functions only, so a decorated class is parsed as if undecorated.
            if (!split.definition) continue;
            if (has_kind(*split.definition, "class_definition")) {
                parse_python_class(*split.definition, file, state);
            } else {
                parse_python_function(*split.definition, std::move(split.decorators), file, state);
            }
        } else if (kind == "expression_statement") {
            // Module-level calls are collected before the same statement is checked for constants.
            python_module_statement_calls(child, file, state);
            module_constant_rule(child, file, state);
        }
    }
}

}  // namespace

std::string_view strip_python_string_quotes(std::string_view literal) {
    std::string_view rest = literal;
    // Any run of prefix letters from the set is skipped: rb"""x""" leaves """x""", which yields x.
    // A literal made only of prefix letters becomes empty.
    const auto body = rest.find_first_not_of("rRbBuUfF");
    rest = body == std::string_view::npos ? std::string_view{} : rest.substr(body);
    // The minimum of six characters keeps the opening and closing triple quotes from overlapping,
    // so a lone """ is not sliced as a triple-quoted string.
    if (rest.size() >= 6 && ((rest.starts_with("\"\"\"") && rest.ends_with("\"\"\"")) ||
                             (rest.starts_with("'''") && rest.ends_with("'''")))) {
        return rest.substr(3, rest.size() - 6);
    }
    return strip_matching_quotes(rest, "'\"");
}

DecoratedDefinition split_decorated_definition(TSNode decorated) {
    DecoratedDefinition split;
    // Decorators are kept in source order; definition is the function or class child and stays
    // empty when there is none, which callers check.
    for (const TSNode child : named_children(decorated)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "decorator") {
            split.decorators.push_back(child);
        } else if (kind == "function_definition" || kind == "class_definition") {
            split.definition = child;
        }
    }
    return split;
}

std::vector<Cell> python_definition_cells(TSNode node, std::optional<TSNode> body, const SourceText& source,
                                          std::string_view rel_path) {
    std::vector<Cell> cells;
    // At most three cells: code, position and an optional docstring.
    cells.reserve(3);
    cells.push_back(text_cell(cell_type::CODE, shared_slice(source.shared, node_text(node, source))));
    cells.push_back(json_cell(cell_type::POSITION, node_location_json(node, rel_path)));
    if (auto doc = python_docstring(body, source)) cells.push_back(text_cell(cell_type::DOC, std::move(*doc)));
    return cells;
}

std::vector<Cell> python_node_cells(TSNode node, const SourceText& source, std::string_view rel_path) {
    return python_definition_cells(node, docstring_container(node), source, rel_path);
}

Result<FileParse, ParseError> parse_python(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    // Python definitions take their documentation from their docstrings, so
    // the parse needs no index of siblings for comment lookups.
    const ParseInput input{source_text(source), rel_path, module_path, repo, nullptr};
    auto started = start_parse(tree_sitter_python(), input);
    // A failed start returns its error and no rule runs.
    if (!started) return fail(std::move(started).error());
    FileParse& parse = started->parse;
    // The module's docstring is appended to the first node of the parse produced by the start.
    if (auto doc = python_docstring(docstring_container(started->root), input.source))
        parse.nodes.front().cells.push_back(text_cell(cell_type::DOC, std::move(*doc)));
    const PythonFile file{input, started->module};
    // Every collection starts empty; body_marks is computed once over the whole file's bytes.
    PythonState state{parse, {}, {}, {}, {}, {}, {}, body_marks(input.source.bytes)};
    // The pre-pass must come first: it fills table_entities for every top-level class, so bodies
    // walked in main_pass find a table even for a class defined further down.
    table_name_prepass(started->root, file, state);
    main_pass(started->root, file, state);
    // Calls are resolved only after every definition is recorded, so a call to a function defined
    // later in the file can still reach its target.
    resolve_file_calls(state.pending_calls, state.targets, parse);
    // The parse is moved out of the started result that the parse reference pointed into.
    return std::move(started->parse);
}

}  // namespace tarnwick
