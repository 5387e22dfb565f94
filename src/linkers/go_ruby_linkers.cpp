#include "linkers/go_ruby_linkers.h"

#include <algorithm>
#include <unordered_map>

#include "base/stop_check.h"

namespace tarnwick {
namespace {

void link_resolved(RepoGraph& graph, NodeId importer, NodeId target, const ModuleImport& import,
                   std::string_view key) {
    push_import_edge(graph, importer, target);
    bind_import(graph, importer,
                import.alias ? *import.alias : std::string(last_qualified_segment(key)), target);
}

// The file of a package directory that stands for the package.
struct PackageFile {
    std::string stem;
    bool named_after_directory = false;
    NodeId module = 0;
};

// A file named after its directory (diag/diag.go) is where a package
// conventionally keeps its main declarations; without one, the first file
// name in byte order. The choice does not depend on the order files come in.
bool stands_before(const PackageFile& a, const PackageFile& b) {
    if (a.named_after_directory != b.named_after_directory) return a.named_after_directory;
    return a.stem < b.stem;
}

// Go packages are directories: a package directory (its qualified name, ""
// for the repository root) -> the file an import of it binds to. Test files
// are never chosen, so a directory of tests alone is no package here.
struct GoPackages {
    std::unordered_map<std::string, PackageFile> by_directory;
    std::size_t deepest = 0;  // the most "::"-separated segments of a directory
};

GoPackages go_packages(const RepoGraph& graph) {
    GoPackages packages;
    for (const auto& [qname, id] : graph.module_index) {
        const std::string directory(qualified_parent(qname));
        const std::string_view stem = last_qualified_segment(qname);
        if (stem.ends_with("_test")) continue;
        const PackageFile file{std::string(stem), stem == last_qualified_segment(directory), id};
        auto [entry, inserted] = packages.by_directory.try_emplace(directory, file);
        if (!inserted && stands_before(file, entry->second)) entry->second = file;
        if (!directory.empty())
            packages.deepest = std::max(packages.deepest, split_text(directory, "::").size());
    }
    return packages;
}

std::optional<NodeId> package_file(const GoPackages& packages, const std::string& directory) {
    const auto found = packages.by_directory.find(directory);
    if (found == packages.by_directory.end()) return std::nullopt;
    return found->second.module;
}

// Without go.mod, a path whose first element names a host
// (golang.org/x/net/http2) may be the repository's own, checked out under
// that path: it binds to the package whose directory is the longest tail of
// the path, at least the host left before it. A first element without a dot
// is the standard library.
std::optional<NodeId> package_by_path_tail(const GoPackages& packages, std::string_view path) {
    const std::vector<std::string_view> segments = split_text(path, "::");
    if (segments.front().find('.') == std::string_view::npos) return std::nullopt;
    const std::size_t longest = std::min(packages.deepest, segments.size() - 1);
    for (std::size_t kept = longest; kept > 0; --kept) {
        // The tail of `kept` segments is the text after the separator before it.
        const std::string_view first = segments[segments.size() - kept];
        const std::string tail(path.substr(static_cast<std::size_t>(first.data() - path.data())));
        if (auto file = package_file(packages, tail)) return file;
    }
    return std::nullopt;
}

// An import rooted at the module ("::internal::diag") binds to the package
// of exactly that directory. With go.mod, any other import lies outside the
// repository; without it, the repository's own packages are found by the
// tail of their path.
std::optional<NodeId> go_import_target(const GoPackages& packages, std::string_view path, bool has_go_mod) {
    if (path.starts_with("::")) return package_file(packages, std::string(path.substr(2)));
    if (has_go_mod) return std::nullopt;
    return package_by_path_tail(packages, path);
}

void resolve_go_imports(RepoGraph& graph, std::vector<ImportStmt> imports, bool has_go_mod) {
    const GoPackages packages = go_packages(graph);
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        const auto* import = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !import) continue;
        if (auto target = go_import_target(packages, import->path, has_go_mod))
            link_resolved(graph, *importer, *target, *import, import->path);
    }
}

void resolve_go_module_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    resolve_go_imports(graph, std::move(imports), true);
}

void resolve_go_path_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    resolve_go_imports(graph, std::move(imports), false);
}

}  // namespace

void resolve_ruby_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        const auto* import = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !import) continue;
        const std::string key = replace_char_with_path_sep(import->path, '/');
        if (auto target = find_module(graph, key))
            link_resolved(graph, *importer, *target, *import, key);
    }
}

RepoGraph link_go(RepoId repo, std::vector<FileParse> parses, bool has_go_mod) {
    return link_with_import_pass(repo, std::move(parses),
                                 has_go_mod ? resolve_go_module_imports : resolve_go_path_imports);
}

RepoGraph link_ruby(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_ruby_imports);
}

}  // namespace tarnwick
