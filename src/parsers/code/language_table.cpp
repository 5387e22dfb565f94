/*
 * Turns a file path or language tag into that language's row, with its grammar, its parser adapter
 * and its linker group. The extension lists below have static storage because each row only holds
 * spans over them. The adapters give every parser the one ParseRequest signature the table stores.
 * Every lookup scans the rows in declaration order and returns the first match. The "react" row
 * lists no extensions, so only find_language reaches it, and the "proto" row has neither grammar
 * nor parser.
 */
#include "parsers/code/language_table.h"

#include <algorithm>
#include <array>

#include "parsers/code/c_cpp/c_cpp_parser.h"
#include "parsers/code/clojure/clojure_parser.h"
#include "parsers/code/csharp/csharp_parser.h"
#include "parsers/code/dart/dart_parser.h"
#include "parsers/code/elixir/elixir_parser.h"
#include "parsers/code/go/go_parser.h"
#include "parsers/code/grammars.h"
#include "parsers/code/java/java_parser.h"
#include "parsers/code/php/php_parser.h"
#include "parsers/code/python/python_parser.h"
#include "parsers/code/ruby/ruby_parser.h"
#include "parsers/code/rust/rust_parser.h"
#include "parsers/code/scala/scala_parser.h"
#include "parsers/code/solidity/solidity_parser.h"
#include "parsers/code/swift/swift_parser.h"
#include "parsers/code/terraform/terraform_parser.h"
#include "parsers/code/typescript/react_angular_parser.h"
#include "parsers/code/typescript/typescript_parser.h"
#include "parsers/code/vue/vue_parser.h"

namespace tarnwick {
namespace {

using Extensions = std::span<const std::string_view>;

constexpr std::string_view python_ext[] = {"py"};
constexpr std::string_view go_ext[] = {"go"};
constexpr std::string_view component_ext[] = {"ts", "tsx"};
constexpr std::string_view script_ext[] = {"js", "jsx", "ts", "tsx"};
// Wider than script_ext: "mjs" and "cjs" trigger the TypeScript caveats, but no row detects them,
// so language_of_file returns null for "x.mjs".
constexpr std::string_view script_caveat_ext[] = {"ts", "js", "tsx", "jsx", "mjs", "cjs"};
constexpr std::string_view vue_ext[] = {"vue"};
constexpr std::string_view rust_ext[] = {"rs"};
// A ".kt" file is parsed as Java, yet "kt" is in no caveat list, so Kotlin files alone bring no
// Java caveats.
constexpr std::string_view java_ext[] = {"java", "kt"};
constexpr std::string_view java_caveat_ext[] = {"java"};
constexpr std::string_view csharp_ext[] = {"cs"};
constexpr std::string_view ruby_ext[] = {"rb"};
constexpr std::string_view php_ext[] = {"php"};
constexpr std::string_view swift_ext[] = {"swift"};
constexpr std::string_view c_cpp_ext[] = {"c", "h", "cc", "cpp", "cxx", "hpp"};
// A subset of c_cpp_ext, so "c" and "h" read as C: "x.h" gets tree_sitter_c, and "x.hpp" gets
// tree_sitter_cpp.
constexpr std::string_view cpp_ext[] = {"cc", "cpp", "cxx", "hpp"};
constexpr std::string_view scala_ext[] = {"scala"};
constexpr std::string_view scala_caveat_ext[] = {"sc", "scala"};
constexpr std::string_view clojure_ext[] = {"clj", "cljs", "cljc"};
constexpr std::string_view dart_ext[] = {"dart"};
constexpr std::string_view elixir_ext[] = {"ex", "exs"};
constexpr std::string_view solidity_ext[] = {"sol"};
constexpr std::string_view solidity_caveat_ext[] = {"sol"};
constexpr std::string_view terraform_ext[] = {"tf", "hcl"};
constexpr std::string_view proto_ext[] = {"proto"};

// Linear search; an empty span never holds anything, so a row without extensions is never
// detected.
bool holds(Extensions extensions, std::string_view extension) {
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Takes the text after the last '.' as written, case-sensitive: "a/b.tar.gz" gives "gz", and a
// path with no dot gives the empty extension, which no list holds.
std::string_view extension_of(std::string_view rel_path) {
    const auto dot = rel_path.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : rel_path.substr(dot + 1);
}

// One instantiation per grammar function, so a grammar that ignores the path still fits
// GrammarForFileFn.
template <GrammarEntryFn entry>
const TSLanguage* grammar_of(std::string_view) {
    return entry();
}

// Uses the same extension test as c_cpp_entry, so the grammar and the parser's is_cpp flag always
// agree for a path.
const TSLanguage* c_or_cpp_grammar(std::string_view rel_path) {
    return holds(cpp_ext, extension_of(rel_path)) ? tree_sitter_cpp() : tree_sitter_c();
}

// Each parser keeps its own signature; these adapters give the table one.
using Parse = Result<FileParse, ParseError>;
Parse python_entry(const ParseRequest& r) { return parse_python(r.source, r.rel_path, r.module_path, r.repo); }
// The only adapter that passes go_module_path; every other parser ignores that field.
Parse go_entry(const ParseRequest& r) {
    return parse_go(r.source, r.rel_path, r.module_path, r.go_module_path, r.repo);
}
Parse typescript_entry(const ParseRequest& r) {
    return parse_typescript(r.source, r.rel_path, r.module_path, r.repo);
}
Parse react_angular_entry(const ParseRequest& r) {
    return parse_react_angular(r.source, r.rel_path, r.module_path, r.repo);
}
Parse vue_entry(const ParseRequest& r) { return parse_vue(r.source, r.rel_path, r.module_path, r.repo); }
Parse rust_entry(const ParseRequest& r) { return parse_rust(r.source, r.rel_path, r.module_path, r.repo); }
Parse java_entry(const ParseRequest& r) { return parse_java(r.source, r.rel_path, r.module_path, r.repo); }
Parse csharp_entry(const ParseRequest& r) { return parse_csharp(r.source, r.rel_path, r.module_path, r.repo); }
Parse ruby_entry(const ParseRequest& r) { return parse_ruby(r.source, r.rel_path, r.module_path, r.repo); }
Parse php_entry(const ParseRequest& r) { return parse_php(r.source, r.rel_path, r.module_path, r.repo); }
Parse swift_entry(const ParseRequest& r) { return parse_swift(r.source, r.rel_path, r.module_path, r.repo); }
// Works out the C++ flag from the path again because ParseRequest carries only the path, not the
// chosen grammar.
Parse c_cpp_entry(const ParseRequest& r) {
    const bool is_cpp = holds(cpp_ext, extension_of(r.rel_path));
    return parse_c_cpp(r.source, r.rel_path, r.module_path, is_cpp, r.repo);
}
Parse scala_entry(const ParseRequest& r) { return parse_scala(r.source, r.rel_path, r.module_path, r.repo); }
Parse clojure_entry(const ParseRequest& r) { return parse_clojure(r.source, r.rel_path, r.module_path, r.repo); }
Parse dart_entry(const ParseRequest& r) { return parse_dart(r.source, r.rel_path, r.module_path, r.repo); }
Parse elixir_entry(const ParseRequest& r) { return parse_elixir(r.source, r.rel_path, r.module_path, r.repo); }
Parse solidity_entry(const ParseRequest& r) {
    return parse_solidity(r.source, r.rel_path, r.module_path, r.repo);
}
Parse terraform_entry(const ParseRequest& r) {
    return parse_terraform(r.source, r.rel_path, r.module_path, r.repo);
}

// Order matters only for detection: a row with a path marker comes before the
// plain row of the same extensions.
const LanguageRow rows[] = {
    {"python", python_ext, {}, grammar_of<tree_sitter_python>, python_entry, false, LinkerGroup::Python, python_ext},
    {"go", go_ext, {}, grammar_of<tree_sitter_go>, go_entry, false, LinkerGroup::Go, go_ext},
    {"angular", component_ext, ".component.ts", script_grammar_for_path, react_angular_entry, false,
     LinkerGroup::ScriptFamily, {}},
    {"typescript", script_ext, {}, script_grammar_for_path, typescript_entry, false,
     LinkerGroup::ScriptFamily, script_caveat_ext},
    {"react", {}, {}, script_grammar_for_path, react_angular_entry, false, LinkerGroup::ScriptFamily, {}},
    {"vue", vue_ext, {}, grammar_of<tree_sitter_typescript>, vue_entry, false, LinkerGroup::ScriptFamily, {}},
    {"rust", rust_ext, {}, grammar_of<tree_sitter_rust>, rust_entry, false, LinkerGroup::Rust, rust_ext},
    {"java", java_ext, {}, grammar_of<tree_sitter_java>, java_entry, false, LinkerGroup::Generic, java_caveat_ext},
    {"csharp", csharp_ext, {}, grammar_of<tree_sitter_c_sharp>, csharp_entry, false, LinkerGroup::Csharp, csharp_ext},
    {"ruby", ruby_ext, {}, grammar_of<tree_sitter_ruby>, ruby_entry, false, LinkerGroup::Ruby,
     ruby_ext},
    {"php", php_ext, {}, grammar_of<tree_sitter_php>, php_entry, false, LinkerGroup::Php,
     php_ext},
    {"swift", swift_ext, {}, grammar_of<tree_sitter_swift>, swift_entry, false, LinkerGroup::FilePath, swift_ext},
    {"c_cpp", c_cpp_ext, {}, c_or_cpp_grammar, c_cpp_entry, false, LinkerGroup::CFamily, {}},
    {"scala", scala_ext, {}, grammar_of<tree_sitter_scala>, scala_entry, false, LinkerGroup::Generic, scala_caveat_ext},
    {"clojure", clojure_ext, {}, grammar_of<tree_sitter_clojure_orchard>, clojure_entry, false,
     LinkerGroup::Generic, {}},
    {"dart", dart_ext, {}, grammar_of<tree_sitter_dart>, dart_entry, false, LinkerGroup::FilePath, dart_ext},
    {"elixir", elixir_ext, {}, grammar_of<tree_sitter_elixir>, elixir_entry, false, LinkerGroup::Elixir, {}},
    {"solidity", solidity_ext, {}, grammar_of<tree_sitter_solidity>, solidity_entry, false, LinkerGroup::FilePath, solidity_caveat_ext,
     SuperBaseOrder::LastWrittenFirst},
    {"terraform", terraform_ext, {}, grammar_of<tree_sitter_hcl>, terraform_entry, false, LinkerGroup::FilePath, {}},
    {"proto", proto_ext, {}, nullptr, nullptr, true, LinkerGroup::Generic, {}},
};

}  // namespace

// The span covers the whole array in declaration order, including the rows that are never detected
// by extension.
std::span<const LanguageRow> language_rows() { return rows; }

const LanguageRow* find_language(std::string_view name) {
    // The alias is rewritten before the scan, so find_language("js") returns the "typescript" row
    // itself.
    if (name == "js") name = "typescript";
    for (const LanguageRow& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// The first row that matches wins: "src/app.component.ts" stops at "angular" before reaching
// "typescript", "src/app.ts" skips "angular" for lack of the marker, and an unknown extension
// gives null.
const LanguageRow* language_of_file(std::string_view extension, std::string_view rel_path) {
    for (const LanguageRow& row : rows) {
        if (!holds(row.extensions, extension)) continue;
        // The marker may appear anywhere in the path, not only at its end, so "a.component.tsx"
        // contains ".component.ts" and also goes to "angular".
        if (!row.path_marker.empty() && rel_path.find(row.path_marker) == std::string_view::npos) continue;
        return &row;
    }
    return nullptr;
}

// No extension appears in two caveat lists, so the scan order never changes which row is returned
// here.
const LanguageRow* caveat_language_of_extension(std::string_view extension) {
    for (const LanguageRow& row : rows) {
        if (holds(row.caveat_extensions, extension)) return &row;
    }
    return nullptr;
}

// Returns no value when no row lists the extension as a caveat extension, for example "kt" or "c".
std::optional<std::string_view> caveat_language_name(std::string_view extension) {
    const LanguageRow* row = caveat_language_of_extension(extension);
    if (row == nullptr) return std::nullopt;
    return row->name;
}

}  // namespace tarnwick
