#include "engine/language.h"

#include <array>
#include <utility>

namespace tarnwick {
namespace {

// Offset of the extension's '.' in rel_path, if the last component has one.
std::optional<std::size_t> extension_dot(std::string_view rel_path) {
    const std::size_t sep = rel_path.find_last_of("/\\");
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    const std::string_view component = rel_path.substr(start);
    if (component == "..") return std::nullopt;
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return start + dot;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 29> extension_table{{
    {"py", "python"},    {"go", "go"},          {"js", "typescript"}, {"jsx", "typescript"},
    {"rs", "rust"},      {"java", "java"},      {"kt", "java"},       {"cs", "csharp"},
    {"rb", "ruby"},      {"php", "php"},        {"swift", "swift"},   {"c", "c_cpp"},
    {"h", "c_cpp"},      {"cc", "c_cpp"},       {"cpp", "c_cpp"},     {"cxx", "c_cpp"},
    {"hpp", "c_cpp"},    {"scala", "scala"},    {"clj", "clojure"},   {"cljs", "clojure"},
    {"cljc", "clojure"}, {"dart", "dart"},      {"ex", "elixir"},     {"exs", "elixir"},
    {"sol", "solidity"}, {"tf", "terraform"},   {"hcl", "terraform"}, {"vue", "vue"},
    {"proto", "proto"},
}};

}  // namespace

std::optional<std::string_view> path_extension(std::string_view rel_path) {
    const auto dot = extension_dot(rel_path);
    if (!dot) return std::nullopt;
    return rel_path.substr(*dot + 1);
}

std::optional<std::string_view> language_for_path(std::string_view rel_path) {
    const auto ext = path_extension(rel_path);
    if (!ext || ext->empty() || ext->size() > 5) return std::nullopt;
    if (*ext == "ts" || *ext == "tsx") {
        return rel_path.find(".component.ts") != std::string_view::npos ? "angular" : "typescript";
    }
    for (const auto& [extension, language] : extension_table) {
        if (extension == *ext) return language;
    }
    return std::nullopt;
}

std::string module_path_for(std::string_view rel_path) {
    const auto dot = extension_dot(rel_path);
    const std::string_view stem = dot ? rel_path.substr(0, *dot) : rel_path;
    std::string out;
    out.reserve(stem.size() + 8);
    for (const char c : stem) {
        if (c == '/' || c == '\\') {
            out += "::";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tarnwick
