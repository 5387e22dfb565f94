#include "parsers/code/typescript/typescript_parser.h"

#include <memory>
#include <string>
#include <utility>

#include <tree_sitter/api.h>

#include "code-domain/node_builders.h"
#include "parsers/code/grammars.h"
#include "parsers/code/typescript/ts_acc.h"
#include "parsers/code/typescript/ts_calls.h"
#include "parsers/code/typescript/ts_declarations.h"
#include "parsers/code/typescript/ts_syntax.h"

namespace tarnwick {
namespace {

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

std::string incompatible_language_text(const TSLanguage* language) {
    return "Incompatible language version " + std::to_string(ts_language_abi_version(language)) +
           ". Expected minimum " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) +
           ", maximum " + std::to_string(TREE_SITTER_LANGUAGE_VERSION);
}

std::string_view module_short_name(std::string_view module_path) {
    const auto separator = module_path.rfind("::");
    return separator == std::string_view::npos ? module_path : module_path.substr(separator + 2);
}

void add_module_node(typescript::Acc& acc, TSNode root) {
    acc.module_id = code_node_id(acc.repo, node_kind::MODULE, acc.module_path);
    acc.nodes.push_back(Node{acc.module_id, acc.repo, Confidence::Strong,
                             build_node_cells(root, acc.source, acc.rel_path)});
    add_node(acc.nav, acc.module_id, module_short_name(acc.module_path), acc.module_path,
             node_kind::MODULE, std::nullopt);
}

}  // namespace

Result<FileParse, ParseError> parse_typescript(std::string_view source, std::string_view rel_path, std::string_view module_path, RepoId repo) {
    const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    const TSLanguage* language = tree_sitter_typescript();
    if (!ts_parser_set_language(parser.get(), language))
        return fail(ParseError{ParseError::Kind::LanguageInit, incompatible_language_text(language)});
    const std::unique_ptr<TSTree, TreeDeleter> tree(ts_parser_parse_string(
        parser.get(), nullptr, source.empty() ? "" : source.data(), static_cast<uint32_t>(source.size())));
    if (!tree) return fail(ParseError{ParseError::Kind::NoTree, {}});

    typescript::Acc acc;
    acc.repo = repo;
    acc.source = source;
    acc.module_path = module_path;
    acc.rel_path = std::string(rel_path);
    acc.nav = code_nav_new();

    const TSNode root = ts_tree_root_node(tree.get());
    acc.root = root;
    acc.root_has_di_decorator = typescript::has_di_decorator(root, source);
    add_module_node(acc, root);
    for (TSNode statement : typescript::named_children(root))
        typescript::visit_top_level(acc, statement, root);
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
