#include "parsers/code/typescript/typescript_parser.h"

#include <memory>
#include <string>
#include <utility>

#include <tree_sitter/api.h>

#include "parsers/code/grammars.h"
#include "parsers/code/node_builders.h"
#include "parsers/code/syntax_tree.h"
#include "parsers/code/typescript/ts_acc.h"
#include "parsers/code/typescript/ts_calls.h"
#include "parsers/code/typescript/ts_declarations.h"
#include "parsers/code/typescript/ts_syntax.h"

namespace tarnwick {
namespace {

void add_module_node(typescript::Acc& acc, TSNode root) {
    acc.module_id = code_node_id(acc.repo, node_kind::MODULE, acc.module_path);
    acc.nodes.push_back(Node{acc.module_id, acc.repo, Confidence::Strong,
                             build_node_cells(root, acc.shared_source, acc.rel_path, acc.siblings)});
    add_node(acc.nav, acc.module_id, last_qname_segment(acc.module_path), acc.module_path,
             node_kind::MODULE, std::nullopt);
}

}  // namespace

ScriptDialect script_dialect_for_path(std::string_view rel_path) {
    return rel_path.ends_with(".tsx") || rel_path.ends_with(".jsx") ? ScriptDialect::Tsx : ScriptDialect::TypeScript;
}

const TSLanguage* script_dialect_grammar(ScriptDialect dialect) {
    return dialect == ScriptDialect::Tsx ? tree_sitter_tsx() : tree_sitter_typescript();
}

const TSLanguage* script_grammar_for_path(std::string_view rel_path) {
    return script_dialect_grammar(script_dialect_for_path(rel_path));
}

Result<FileParse, ParseError> parse_typescript(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    return parse_typescript(source, rel_path, module_path, repo, script_dialect_for_path(rel_path));
}

Result<FileParse, ParseError> parse_typescript(const SharedText& source, std::string_view rel_path,
                                               std::string_view module_path, RepoId repo, ScriptDialect dialect) {
    auto tree = parse_syntax_tree(script_dialect_grammar(dialect), source);
    if (!tree) return fail(std::move(tree).error());

    typescript::Acc acc;
    acc.repo = repo;
    acc.source = source;
    acc.shared_source = source;
    acc.module_path = module_path;
    acc.rel_path = std::string(rel_path);
    acc.nav = code_nav_new();

    const TSNode root = ts_tree_root_node(tree->get());
    acc.root = root;
    acc.root_has_di_decorator = typescript::has_di_decorator(root, source);
    add_module_node(acc, root);
    for (TSNode statement : named_children(root))
        typescript::visit_top_level(acc, statement, root);
    typescript::settle_heritage(acc);
    std::vector<Call> calls = typescript::run_post_pass(acc);

    FileParse parse;
    parse.nodes = std::move(acc.nodes);
    parse.edges = std::move(acc.edges);
    parse.imports = std::move(acc.imports);
    parse.calls = std::move(calls);
    parse.unresolved = std::move(acc.unresolved);
    parse.nav = std::move(acc.nav);
    return parse;
}

}  // namespace tarnwick
