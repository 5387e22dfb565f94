/*
 * Reduces a file's import statements to the external packages they name and gives every node of
 * the file one IMPORTS cell listing them. attach_imports_cell takes the import text of each module
 * import and of each absolute symbol import. external_package trims that text and hands it to a
 * helper chosen by the exact language name; the helper cuts the text down to a package or rejects
 * it. imports_payload then writes the sorted set as a JSON array that every node's cell shares.
 */
#include "model/imports_cell.h"

#include <array>
#include <vector>

#include "text/json_text.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

std::string_view strip_chars_at_ends(std::string_view text, std::string_view chars) {
    // When every character is one of `chars`, the result is empty; "<vector>" stripped of "<>"
    // gives "vector".
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

std::string_view before_first(std::string_view text, std::string_view separator) {
    // When the separator is absent, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find(separator));
}

// Pieces between any of the separator characters, empty pieces dropped.
std::vector<std::string_view> non_empty_pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // After the last piece, start becomes size + 1, which ends the loop; "a//b:" split on "/:"
    // gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::optional<std::string> go_package(std::string_view text) {
    const auto pieces = non_empty_pieces(text, "/:");
    // The first piece must contain a dot, as a host name does, so "fmt" and "net/http" give
    // nothing; otherwise up to three pieces are joined by '/'.
    if (pieces.empty() || pieces.front().find('.') == std::string_view::npos) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
        if (i > 0) name += '/';
        name += pieces[i];
    }
    return name;
}

std::optional<std::string> rust_package(std::string_view text) {
    static constexpr std::array<std::string_view, 6> built_in = {"std", "self", "core",
                                                                 "crate", "super", "alloc"};
    // With no "::" the whole text is the head; a head of std, self, core, crate, super or alloc
    // gives nothing.
    const std::string_view head = before_first(text, "::");
    for (std::string_view name : built_in)
        if (head == name) return std::nullopt;
    return std::string(head);
}

std::optional<std::string> dart_package(std::string_view text) {
    static constexpr std::string_view scheme = "package:";
    // Any text without the "package:" scheme, such as "dart:async", gives nothing.
    if (!text.starts_with(scheme)) return std::nullopt;
    return std::string(before_first(text.substr(scheme.size()), "/"));
}

// The first two dot-separated pieces, empty pieces kept.
std::optional<std::string> jvm_package(std::string_view text) {
    const std::size_t first_dot = text.find('.');
    // With one dot, second_dot is npos and the whole text is kept: "org.junit" stays "org.junit",
    // while "a..b" gives "a.".
    if (first_dot == std::string_view::npos) return std::string(text);
    const std::size_t second_dot = text.find('.', first_dot + 1);
    return std::string(text.substr(0, second_dot));
}

std::optional<std::string> c_cpp_package(std::string_view text) {
    // A text that held only angle brackets is empty after stripping and gives nothing.
    text = strip_chars_at_ends(text, "<>");
    if (text.empty()) return std::nullopt;
    return std::string(before_first(text, "/"));
}

std::optional<std::string> script_package(std::string_view text) {
    // A relative path such as "./util" names no package.
    if (text.starts_with('.')) return std::nullopt;
    if (text.starts_with('@')) {
        const std::string_view rest = text.substr(1);
        const std::size_t slash = rest.find('/');
        // A scope with no '/' after it, as in "@scope", falls through and is kept whole as
        // "@scope".
        if (slash != std::string_view::npos) {
            const std::string_view scope = rest.substr(0, slash);
            const std::string_view name = before_first(rest.substr(slash + 1), "/");
            std::string scoped = "@";
            scoped.append(scope).append("/").append(name);
            return scoped;
        }
    }
    return std::string(before_first(text, "/"));
}

std::optional<std::string> other_package(std::string_view text) {
    if (text.starts_with('.')) return std::nullopt;
    const auto pieces = non_empty_pieces(text, "/:");
    // An empty result comes only from a text made of '/' and ':' alone; "/usr/lib" gives "usr".
    if (pieces.empty()) return std::nullopt;
    return std::string(pieces.front());
}

// The import text of a statement, or nothing for a relative symbol import
// and a whole path (the language records its packages in the other forms).
std::optional<std::string_view> import_text(const ImportTarget& target) {
    if (const auto* module = std::get_if<ModuleImport>(&target)) return module->path;
    const auto* symbol = std::get_if<SymbolImport>(&target);
    // A PathImport also reaches here with no symbol and gives nothing, as does a relative symbol
    // import.
    if (symbol == nullptr || symbol->level > 0) return std::nullopt;
    return symbol->module;
}

}  // namespace

std::optional<std::string> external_package(std::string_view text, std::string_view language) {
    // Quotes are stripped after white space, so " 'os' " reads as "os".
    text = strip_chars_at_ends(trim_whitespace(text), "'\"");
    if (text.empty()) return std::nullopt;
    if (language == "go") return go_package(text);
    if (language == "rust") return rust_package(text);
    if (language == "dart") return dart_package(text);
    if (is_one_of(language, {"java", "scala", "csharp", "kotlin"})) return jvm_package(text);
    if (language == "python") return std::string(before_first(text, "."));
    if (language == "c_cpp") return c_cpp_package(text);
    if (is_one_of(language, {"typescript", "javascript", "react", "vue", "angular", "solidity"}))
        return script_package(text);
    return other_package(text);
}

std::string imports_payload(const std::set<std::string>& packages) {
    std::string json = "[";
    for (const std::string& name : packages) {
        // A comma goes before every name but the first, since only "[" has been written before it.
        if (json.size() > 1) json += ',';
        append_json_string(json, name);
    }
    json += ']';
    return json;
}

void attach_imports_cell(FileParse& parse, std::string_view language) {
    // A file with no nodes gets no cell; any other file gets cells, holding "[]" when no package
    // is found.
    if (parse.nodes.empty()) return;
    std::set<std::string> packages;
    for (const ImportStmt& stmt : parse.imports) {
        const auto text = import_text(stmt.target);
        if (!text) continue;
        // The set drops duplicates and sorts names bytewise, which fixes the payload order.
        if (auto name = external_package(*text, language)) packages.insert(std::move(*name));
    }
    // One payload for the whole file: every node's cell shares its bytes.
    const SharedText payload(imports_payload(packages));
    for (Node& node : parse.nodes) node.cells.push_back(json_cell(cell_type::IMPORTS, payload));
}

}  // namespace tarnwick
