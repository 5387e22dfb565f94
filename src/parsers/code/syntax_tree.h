// Parsing one text with one grammar: the tree-sitter set-up and error mapping
// every parser entry shares, so each parser starts from a root node.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>

#include "code-domain/parse_records.h"
#include "code-domain/result.h"

namespace tarnwick {

struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using SyntaxTree = std::unique_ptr<TSTree, TreeDeleter>;

// LanguageInit when the grammar's ABI is not one the runtime accepts; NoTree
// when the runtime returns no tree, or when the text is longer than its
// 32-bit length can describe (it would otherwise be parsed cut short);
// OverBudget when the parse budget active on this thread (parse_budget.h)
// ran out during the parse, which is then cancelled.
Result<SyntaxTree, ParseError> parse_syntax_tree(const TSLanguage* language, std::string_view source);

// The last "::" segment of a qualified name (the whole name when it has none):
// the short name of a file's MODULE node.
std::string_view last_qname_segment(std::string_view qname);

}  // namespace tarnwick
