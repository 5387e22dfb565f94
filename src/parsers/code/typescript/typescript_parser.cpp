/*
 * Parses one TypeScript-family file into a FileParse, choosing the TSX grammar for .tsx and .jsx
 * paths and the TypeScript grammar otherwise. After the parse starts, every top-level statement is
 * visited, then heritage is settled, then the post pass resolves calls and builds ENDPOINT nodes;
 * both later steps read what the whole walk collected, so the order is fixed.
 */
#include "parsers/code/typescript/typescript_parser.h"

#include <utility>

#include <tree_sitter/api.h>

#include "parsers/code/grammars.h"
#include "parsers/code/typescript/ts_calls.h"
#include "parsers/code/typescript/ts_declarations.h"
#include "parsers/code/typescript/ts_file.h"

namespace tarnwick {

ScriptDialect script_dialect_for_path(std::string_view rel_path) {
    // Only the suffix counts and it is case-sensitive: "App.jsx" gets Tsx, while "a.js" and
    // "A.TSX" get TypeScript.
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
    // input keeps the address of this local, so input and ts must not outlive this call.
    SiblingIndex siblings;
    const ParseInput input{source_text(source), rel_path, module_path, repo, &siblings};
    const TSLanguage* grammar = script_dialect_grammar(dialect);
    auto started = start_parse(grammar, input);
    if (!started) return fail(std::move(started).error());
    // Initialized by position in ScriptParse's field order; the root's decorators are checked
    // once, and call marks are computed once over the whole source.
    typescript::ScriptParse ts{input,
                               started->parse,
                               started->module,
                               started->root,
                               typescript::has_di_decorator(started->root, input.source),
                               {},
                               {},
                               {},
                               {},
                               &typescript::script_symbols(grammar),
                               typescript::call_marks(input.source.bytes)};
    for (const TSNode statement : named_children(started->root)) typescript::visit_top_level(ts, statement, started->root);
    typescript::settle_heritage(ts);
    typescript::run_post_pass(ts);
    return std::move(started->parse);
}

}  // namespace tarnwick
