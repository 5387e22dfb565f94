#include "parsers/code/php/php_parser.h"

#include <vector>

#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/grammars.h"
#include "parsers/code/php/php_routes.h"
#include "text/receiver_text.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// A PHP namespace name as a qualified name: App\Models gives App::Models.
std::string namespace_qname(std::string_view name) { return replace_char_with_path_sep(name, '\\'); }

// The fixed facts of the file being parsed.
struct PhpFile {
    ParseInput input;
};

// The declaration is read as written: aliases, groups, "function " and
// "const " and comma lists all stay inside the names.
void use_declaration(TSNode declaration, const PhpFile& file, const Scope& scope, FileParse& out) {
    std::string_view text = trim_whitespace(node_text(declaration, file.input.source));
    text = trim_prefix_repeatedly(text, "use ");
    while (text.ends_with(';')) text.remove_suffix(1);
    text = trim_whitespace(text);
    const std::size_t slash = text.rfind('\\');
    if (slash == std::string_view::npos) {
        out.imports.push_back(ImportStmt{scope.qname, ModuleImport{std::string(text), std::nullopt}});
        return;
    }
    out.imports.push_back(ImportStmt{
        scope.qname,
        SymbolImport{namespace_qname(text.substr(0, slash)), std::string(text.substr(slash + 1)), std::nullopt, 0}});
}

// Calls on anything but $this keep their receiver as the base, a whole
// expression included ($this->repo->find() has the base $this->repo): PHP
// makes no ComplexReceiver. The base is bounded like any receiver text, so
// that a long chain of calls stays linear.
CallQualifier member_call_qualifier(TSNode call, const SourceText& source) {
    const std::string_view object = field_text(call, "object", source);
    const std::string_view name = field_text(call, "name", source);
    if (object == "$this") return call_qualifier(ReceiverForm::Self, object, name);
    return call_qualifier(ReceiverForm::Identifier, receiver_text(object), name);
}

void collect_php_calls(TSNode body, NodeId caller, const PhpFile& file, FileParse& out) {
    const SourceText& source = file.input.source;
    frame_stack_walk(body, {"class_declaration", "function_definition"}, [&](TSNode node) {
        const std::string_view kind = node_kind_text(node);
        if (kind == "member_call_expression") {
            record_call(out, caller, member_call_qualifier(node, source));
        } else if (kind == "scoped_call_expression") {
            record_call(out, caller,
                        call_qualifier(ReceiverForm::Identifier, receiver_text(field_text(node, "scope", source)),
                                       field_text(node, "name", source)));
        } else if (kind == "function_call_expression") {
            if (const auto function = field_node(node, "function"))
                record_call(out, caller, call_qualifier(ReceiverForm::None, {}, node_text(*function, source)));
        }
    });
}

void add_php_class(TSNode declaration, std::string_view name, const Scope& scope, const PhpFile& file, FileParse& out) {
    const Scope type = add_definition_node(declaration, name, node_kind::CLASS, scope, edge_category::DEFINES, file.input, out);
    if (const auto body = field_node(declaration, "body")) {
        for (const TSNode member : named_children(*body)) {
            if (!has_kind(member, "method_declaration")) continue;
            const std::string_view method_name = field_text(member, "name", file.input.source);
            if (method_name.empty()) continue;
            const Scope method = add_definition_node(member, method_name, node_kind::METHOD, type, edge_category::DEFINES,
                                                     file.input, out);
            if (const auto method_body = field_node(member, "body")) collect_php_calls(*method_body, method.id, file, out);
            scan_php_route_attributes(member, file.input.source, method.id, file.input.repo, out);
        }
    }
    scan_php_route_attributes(declaration, file.input.source, type.id, file.input.repo, out);
}

// Only the direct children of the file and of braced namespace bodies are
// declarations here; braced namespaces cannot nest, so the walk is one level
// of recursion deep at most.
void walk_php_declarations(TSNode node, const Scope& scope, const PhpFile& file, FileParse& out) {
    for (const TSNode child : named_children(node)) {
        const std::string_view kind = node_kind_text(child);
        if (kind == "namespace_use_declaration") {
            use_declaration(child, file, scope, out);
            continue;
        }
        // A missing name, also the zero-width one error recovery stands in
        // for it, leaves the declaration out with all it holds.
        const std::string_view name_text = field_text(child, "name", file.input.source);
        if (name_text.empty()) continue;
        if (kind == "namespace_definition") {
            const Scope ns = add_definition_node_named_by_qname(child, namespace_qname(name_text), node_kind::PACKAGE,
                                                                scope, edge_category::CONTAINS, file.input, out);
            if (const auto body = field_node(child, "body")) walk_php_declarations(*body, ns, file, out);
        } else if (kind == "class_declaration") {
            add_php_class(child, name_text, scope, file, out);
        } else if (kind == "function_definition") {
            const Scope function =
                add_definition_node(child, name_text, node_kind::FUNCTION, scope, edge_category::DEFINES, file.input, out);
            if (const auto body = field_node(child, "body")) collect_php_calls(*body, function.id, file, out);
        } else if (kind == "interface_declaration" || kind == "enum_declaration") {
            const NodeKind node_kind = kind == "interface_declaration" ? node_kind::INTERFACE : node_kind::ENUM;
            add_definition_node(child, name_text, node_kind, scope, edge_category::DEFINES, file.input, out);
        }
    }
}

}  // namespace

Result<FileParse, ParseError> parse_php(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    SiblingIndex siblings;
    const PhpFile file{ParseInput{source_text(source), rel_path, module_path, repo, &siblings}};
    auto started = start_parse(tree_sitter_php(), file.input);
    if (!started) return fail(std::move(started).error());
    walk_php_declarations(started->root, started->module, file, started->parse);
    scan_php_route_text(source, started->module.id, repo, started->parse);
    return std::move(started->parse);
}

}  // namespace tarnwick
