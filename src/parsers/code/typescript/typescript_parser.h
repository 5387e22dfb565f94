// The TypeScript-family parser: one TypeScript or JavaScript text (also the
// script of React, Angular and Vue files) into one FileParse.
#pragma once

#include <cstdint>
#include <string_view>

#include <tree_sitter/api.h>

#include "base/result.h"
#include "model/parse_records.h"

namespace tarnwick {

// The two dialects of the TypeScript grammar. They share their node kinds
// apart from two forms that cannot live in one grammar: TSX reads JSX
// elements and has no `<T>x` type assertion, TypeScript reads `<T>x` as a
// type assertion and stops at the first JSX element.
enum class ScriptDialect : std::uint8_t { TypeScript, Tsx };

// Tsx for a path ending in ".tsx" or ".jsx", TypeScript for any other.
ScriptDialect script_dialect_for_path(std::string_view rel_path);

const TSLanguage* script_dialect_grammar(ScriptDialect dialect);

// The grammar of the path's dialect.
const TSLanguage* script_grammar_for_path(std::string_view rel_path);

// Reads the text with the dialect of its path.
Result<FileParse, ParseError> parse_typescript(const SharedText& source, std::string_view rel_path, std::string_view module_path, RepoId repo);

Result<FileParse, ParseError> parse_typescript(const SharedText& source, std::string_view rel_path,
                                               std::string_view module_path, RepoId repo, ScriptDialect dialect);

}  // namespace tarnwick
