/*
 * Reduces each import of a parsed file to an external package name by per-language rules, and
 * yields nothing for relative and standard-library imports. attach_imports_cell takes the path of
 * each module import, and the module of each symbol import of level 0, and sends each one through
 * external_package. It collects the results in a std::set, which both sorts and deduplicates them.
 * It then writes them as one JSON array cell on every node.
 */
#include "code-domain/imports_cell.h"

#include <set>
#include <vector>

namespace tarnwick {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Strips surrounding ASCII white space, then every leading and trailing quote of either kind, each
// end separately: "'fmt'" and "\"fmt\"" both become fmt.
std::string_view trim_import(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

// Splits at any one of the separator characters. Example: "a//b" with "/" gives a, "", b when
// keeping empties, and a, b otherwise.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators, bool keep_empty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find_first_of(separators, start);
        const std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (keep_empty || !piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

std::string_view before(std::string_view text, std::string_view separator) {
    const std::size_t at = text.find(separator);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

// Joins at most the first count pieces; with fewer pieces it joins them all.
std::string join(const std::vector<std::string_view>& pieces, std::size_t count, std::string_view glue) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size() && i < count; ++i) {
        if (i > 0) out += glue;
        out += pieces[i];
    }
    return out;
}

// A leading dot marks a relative path, not a package. A scoped name keeps its scope and first
// segment, so "@scope/pkg/sub" gives "@scope/pkg", and a bare "@scope" falls through unchanged.
// Other names keep what stands before the first slash: "lodash/fp" gives lodash.
std::optional<std::string> script_package(std::string_view text) {
    if (text.starts_with('.')) return std::nullopt;
    if (text.starts_with('@')) {
        const auto pieces = split_any(text.substr(1), "/", true);
        if (pieces.size() >= 2) {
            std::string scoped = "@";
            scoped.append(pieces[0]).append("/").append(pieces[1]);
            return scoped;
        }
    }
    return std::string(before(text, "/"));
}

}  // namespace

std::optional<std::string> external_package(std::string_view raw, std::string_view language) {
    const std::string_view text = trim_import(raw);
    if (text.empty()) return std::nullopt;
    if (language == "go") {
        const auto pieces = split_any(text, "/:", false);
        // A Go import counts as external only when its first segment holds a dot, and up to three
        // segments are kept: "github.com/x/y/z" gives "github.com/x/y", and "fmt" gives nothing.
        if (pieces.empty() || pieces[0].find('.') == std::string_view::npos) return std::nullopt;
        return join(pieces, 3, "/");
    }
    if (language == "rust") {
        // The first segment before :: is kept, except the listed roots: "serde::de" gives serde,
        // and "std::io" gives nothing.
        const std::string_view head = before(text, "::");
        for (const std::string_view internal : {"std", "self", "core", "crate", "super", "alloc"}) {
            if (head == internal) return std::nullopt;
        }
        return std::string(head);
    }
    if (language == "dart") {
        if (!text.starts_with("package:")) return std::nullopt;
        // 8 is the length of "package:". "package:http/http.dart" gives http; any other form gives
        // nothing.
        return std::string(before(text.substr(8), "/"));
    }
    if (language == "java" || language == "scala" || language == "csharp" || language == "kotlin") {
        // Keeps the first two dotted segments: "org.junit.Test" gives "org.junit".
        return join(split_any(text, ".", true), 2, ".");
    }
    // Keeps the text before the first dot: "os.path" gives os.
    if (language == "python") return std::string(before(text, "."));
    if (language == "c_cpp") {
        // Angle brackets are stripped from both ends, then the first directory is kept:
        // "<boost/asio.hpp>" gives boost.
        std::string_view inner = text;
        while (!inner.empty() && (inner.front() == '<' || inner.front() == '>')) inner.remove_prefix(1);
        while (!inner.empty() && (inner.back() == '<' || inner.back() == '>')) inner.remove_suffix(1);
        if (inner.empty()) return std::nullopt;
        return std::string(before(inner, "/"));
    }
    if (language == "typescript" || language == "javascript" || language == "react" ||
        language == "vue" || language == "angular" || language == "solidity") {
        return script_package(text);
    }
    // In any other language, relative texts give nothing, and otherwise the first segment before a
    // / or : is kept.
    if (text.starts_with('.')) return std::nullopt;
    const auto pieces = split_any(text, "/:", false);
    if (pieces.empty()) return std::nullopt;
    return std::string(pieces[0]);
}

void attach_imports_cell(FileParse& parse, std::string_view language) {
    // A parse without nodes has nowhere to attach the cell, so nothing is gathered.
    if (parse.nodes.empty()) return;
    std::set<std::string> packages;
    for (const ImportStmt& stmt : parse.imports) {
        std::optional<std::string_view> text;
        if (const auto* module = std::get_if<ModuleImport>(&stmt.target)) {
            text = module->path;
        } else if (const auto& symbol = std::get<SymbolImport>(stmt.target); symbol.level == 0) {
            text = symbol.module;
        }
        if (!text) continue;
        if (auto package = external_package(*text, language)) packages.insert(std::move(*package));
    }
    // The set iterates in byte-wise order, so the array comes out sorted. Backslash and double
    // quote are escaped with a backslash.
    std::string payload = "[";
    for (const std::string& package : packages) {
        if (payload.size() > 1) payload += ',';
        payload += '"';
        for (const char c : package) {
            if (c == '\\' || c == '"') payload += '\\';
            payload += c;
        }
        payload += '"';
    }
    payload += ']';
    // The same payload text goes into one cell on each node.
    for (Node& node : parse.nodes) node.cells.push_back(json_cell(cell_type::IMPORTS, payload));
}

}  // namespace tarnwick
