#include "parsers/code/grammars.h"

#include <array>

namespace tarnwick {

namespace {

// Referencing every entry here also keeps each grammar's archive member in
// any binary that uses this table.
constexpr std::array<GrammarEntry, 18> grammar_table{{
    {"python", tree_sitter_python},
    {"typescript", tree_sitter_typescript},
    {"tsx", tree_sitter_tsx},
    {"go", tree_sitter_go},
    {"java", tree_sitter_java},
    {"c_sharp", tree_sitter_c_sharp},
    {"php", tree_sitter_php},
    {"ruby", tree_sitter_ruby},
    {"rust", tree_sitter_rust},
    {"swift", tree_sitter_swift},
    {"hcl", tree_sitter_hcl},
    {"solidity", tree_sitter_solidity},
    {"elixir", tree_sitter_elixir},
    {"dart", tree_sitter_dart},
    {"clojure", tree_sitter_clojure_orchard},
    {"scala", tree_sitter_scala},
    {"c", tree_sitter_c},
    {"cpp", tree_sitter_cpp},
}};

}  // namespace

std::span<const GrammarEntry> linked_grammars() {
    return grammar_table;
}

const TSLanguage* grammar_for(std::string_view name) {
    for (const GrammarEntry& grammar : grammar_table)
        if (grammar.name == name) return grammar.entry();
    return nullptr;
}

}  // namespace tarnwick
