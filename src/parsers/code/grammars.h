// The tree-sitter grammars linked into this library, one per language family
// and two for TypeScript (its TypeScript and TSX dialects), each reached
// through its language entry function.
#pragma once

#include <span>
#include <string_view>

#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_hcl(void);
const TSLanguage* tree_sitter_solidity(void);
const TSLanguage* tree_sitter_elixir(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_clojure_orchard(void);
const TSLanguage* tree_sitter_scala(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
}

namespace tarnwick {

using GrammarEntryFn = const TSLanguage* (*)();

struct GrammarEntry {
    std::string_view name;  // grammar name: "python", "c_sharp", "hcl", "cpp", ...
    GrammarEntryFn entry;
};

// All eighteen grammars (TypeScript in its two dialects), in a fixed order.
std::span<const GrammarEntry> linked_grammars();

// The language of the grammar with this name; nullptr for an unknown name.
const TSLanguage* grammar_for(std::string_view name);

}  // namespace tarnwick
