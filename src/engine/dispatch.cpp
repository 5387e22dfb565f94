#include "engine/dispatch.h"

#include <cstdint>
#include <limits>

#include "engine/language.h"
#include "parsers/code/c_cpp/c_cpp_parser.h"
#include "parsers/code/clojure/clojure_parser.h"
#include "parsers/code/csharp/csharp_parser.h"
#include "parsers/code/dart/dart_parser.h"
#include "parsers/code/elixir/elixir_parser.h"
#include "parsers/code/go/go_parser.h"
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

bool is_cpp_extension(std::string_view rel_path) {
    const auto ext = path_extension(rel_path);
    return ext && (*ext == "cc" || *ext == "cpp" || *ext == "cxx" || *ext == "hpp");
}

Result<FileParse, ParseError> dispatch_by_name(std::string_view source, std::string_view rel_path,
                                               std::string_view language,
                                               std::string_view module_path, RepoId repo,
                                               std::string_view go_module_path, bool& known) {
    known = true;
    if (language == "python") return parse_python(source, rel_path, module_path, repo);
    if (language == "typescript" || language == "js") return parse_typescript(source, rel_path, module_path, repo);
    if (language == "react" || language == "angular") return parse_react_angular(source, rel_path, module_path, repo);
    if (language == "vue") return parse_vue(source, rel_path, module_path, repo);
    if (language == "go") return parse_go(source, rel_path, module_path, go_module_path, repo);
    if (language == "java") return parse_java(source, rel_path, module_path, repo);
    if (language == "csharp") return parse_csharp(source, rel_path, module_path, repo);
    if (language == "php") return parse_php(source, rel_path, module_path, repo);
    if (language == "ruby") return parse_ruby(source, rel_path, module_path, repo);
    if (language == "rust") return parse_rust(source, rel_path, module_path, repo);
    if (language == "swift") return parse_swift(source, rel_path, module_path, repo);
    if (language == "terraform") return parse_terraform(source, rel_path, module_path, repo);
    if (language == "solidity") return parse_solidity(source, rel_path, module_path, repo);
    if (language == "elixir") return parse_elixir(source, rel_path, module_path, repo);
    if (language == "dart") return parse_dart(source, rel_path, module_path, repo);
    if (language == "clojure") return parse_clojure(source, rel_path, module_path, repo);
    if (language == "scala") return parse_scala(source, rel_path, module_path, repo);
    if (language == "c_cpp") return parse_c_cpp(source, rel_path, module_path, is_cpp_extension(rel_path), repo);
    known = false;
    return fail(ParseError{});
}

constexpr std::string_view dispatch_languages[] = {
    "python", "typescript", "js",       "react",    "angular", "vue",     "go",
    "java",   "csharp",     "php",      "ruby",     "rust",    "swift",   "terraform",
    "solidity", "elixir",   "dart",     "clojure",  "scala",   "c_cpp"};

bool is_dispatch_language(std::string_view language) {
    for (const std::string_view name : dispatch_languages) {
        if (name == language) return true;
    }
    return false;
}

}  // namespace

Result<FileParse> parse_source(std::string_view source, std::string_view rel_path,
                               std::string_view language, RepoId repo,
                               std::string_view go_module_path) {
    const std::string module_path = module_path_for(rel_path);
    if (!is_dispatch_language(language)) return fail("unsupported language: " + std::string(language));
    // tree-sitter addresses text with 32-bit offsets: a longer text would be
    // parsed truncated, so it gets no tree at all.
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(parse_error_text(ParseError{ParseError::Kind::NoTree, {}}));
    }
    bool known = false;
    auto parsed = dispatch_by_name(source, rel_path, language, module_path, repo, go_module_path, known);
    if (!known) return fail("unsupported language: " + std::string(language));
    if (!parsed.ok()) return fail(parse_error_text(parsed.error()));
    return std::move(parsed).value();
}

}  // namespace tarnwick
