/*
 * Turns import specifiers that name files into module qualified names, then into IMPORTS edges and
 * name bindings. Both linkers run the generic link pass with resolve_file_imports as their import
 * pass and differ only in the resolver they hand it, which decides which specifiers count and
 * which extensions are dropped. Each resolver trims white space and quotes, then applies the
 * specifier's '/'-separated segments to the importer's directory.
 */
#include "linkers/typescript_linkers.h"

#include <array>
#include <span>

#include "base/stop_check.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 4> script_extensions = {".ts", ".tsx", ".js", ".jsx"};
constexpr std::array<std::string_view, 11> path_extensions = {
    ".dart", ".h", ".hh", ".hpp", ".hxx", ".sol", ".swift", ".ts", ".tsx", ".js", ".jsx"};

// Every listed character is stripped at either end on its own, so an unmatched quote goes too;
// text made only of those characters gives an empty view.
std::string_view strip_chars_at_ends(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

std::optional<std::string_view> known_extension(std::string_view text,
                                                std::span<const std::string_view> extensions) {
    // The first listed extension the text ends with is returned.
    for (std::string_view extension : extensions)
        if (text.ends_with(extension)) return extension;
    return std::nullopt;
}

// The importer's directory joined with the specifier's segments; nothing
// when no segment remains.
std::optional<std::string> join_against_directory(std::string_view importer_qname,
                                                  std::string_view specifier,
                                                  std::span<const std::string_view> extensions) {
    std::vector<std::string_view> segments = split_text(importer_qname, "::");
    segments.pop_back();  // the file's own name
    // Empty segments (from "a//b" or a trailing '/') and "." are skipped. ".." pops one directory
    // but does nothing at the top: from src::main, "../../x" gives x.
    for (std::string_view segment : split_text(specifier, "/")) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        // At most one listed suffix is removed, and from every segment, not only the last:
        // "x.d.ts" gives x.d, and a folder "lib.js" becomes lib.
        if (auto extension = known_extension(segment, extensions))
            segment.remove_suffix(extension->size());
        segments.push_back(segment);
    }
    // From a file at the repository root, "." leaves no segment and so resolves to nothing.
    if (segments.empty()) return std::nullopt;
    return join_with_path_sep(segments);
}

// The LinkLookups argument is ignored; both adapters only fit the import-pass shape
// link_with_import_pass takes.
void resolve_typescript_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    resolve_file_imports(graph, std::move(imports), resolve_ts_specifier);
}

void resolve_path_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    resolve_file_imports(graph, std::move(imports), resolve_path_specifier);
}

}  // namespace

std::optional<std::string> resolve_ts_specifier(std::string_view importer_qname,
                                                std::string_view specifier) {
    // White space is trimmed before the quotes, so ' "./b" ' still starts with '.'. A package name
    // such as "lodash" gives nothing.
    specifier = strip_chars_at_ends(trim_whitespace(specifier), "\"'");
    if (!specifier.starts_with('.')) return std::nullopt;
    return join_against_directory(importer_qname, specifier, script_extensions);
}

std::optional<std::string> resolve_path_specifier(std::string_view importer_qname,
                                                  std::string_view specifier) {
    // Angle brackets are stripped too, so <util/x.h> is joined to the importer's directory like a
    // relative path.
    specifier = strip_chars_at_ends(trim_whitespace(specifier), "\"'<>");
    if (specifier.empty()) return std::nullopt;
    if (!specifier.starts_with('.') && !known_extension(specifier, path_extensions))
        return std::nullopt;
    return join_against_directory(importer_qname, specifier, path_extensions);
}

void resolve_file_imports(RepoGraph& graph, std::vector<ImportStmt> imports,
                          SpecifierResolver resolver) {
    for (const ImportStmt& stmt : imports) {
        // On a stop request the pass returns at once, keeping the edges and bindings already made.
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        if (!importer) continue;
        const auto* symbol = std::get_if<SymbolImport>(&stmt.target);
        const std::string& specifier =
            symbol ? symbol->module : std::get<ModuleImport>(stmt.target).path;
        // A resolved name that no module of the graph carries (an index file, another extension)
        // adds neither an edge nor a binding.
        const auto qname = resolver(stmt.from_module, specifier);
        if (!qname) continue;
        const auto module = find_module(graph, *qname);
        if (!module) continue;
        // The edge is pushed before any binding, so the file link stays even when the named member
        // is missing.
        push_import_edge(graph, *importer, *module);
        // A module import without an alias (a side-effect import) adds only the edge.
        if (!symbol) {
            const auto& alias = std::get<ModuleImport>(stmt.target).alias;
            if (alias) bind_import(graph, *importer, *alias, *module);
            continue;
        }
        const std::string& local = symbol->alias ? *symbol->alias : symbol->name;
        // "default" binds the local name to the module itself: import App from "./App" binds App
        // to the App module.
        if (symbol->name == "default") {
            bind_import(graph, *importer, local, *module);
        } else if (auto member = module_member(graph, *module, symbol->name)) {
            bind_import(graph, *importer, local, *member);
        }
    }
}

RepoGraph link_typescript_family(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_typescript_imports, SuperBaseOrder::FirstWrittenFirst,
                                 ModuleCalls::Kept);
}

RepoGraph link_by_file_path(RepoId repo, std::vector<FileParse> parses) {
    return link_by_file_path(repo, std::move(parses), SuperBaseOrder::FirstWrittenFirst);
}

RepoGraph link_by_file_path(RepoId repo, std::vector<FileParse> parses, SuperBaseOrder order) {
    return link_with_import_pass(repo, std::move(parses), resolve_path_imports, order, ModuleCalls::Kept);
}

}  // namespace tarnwick
