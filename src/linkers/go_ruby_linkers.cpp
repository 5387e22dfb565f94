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

// An import rooted at the root module ("::internal::diag") binds to the
// package of exactly that directory. With a root go.mod, any other import
// lies outside the repository; without it, the repository's own packages
// are found by the tail of their path.
std::optional<NodeId> root_import_target(const GoPackages& packages, std::string_view path, bool has_go_mod) {
    if (path.starts_with("::")) return package_file(packages, std::string(path.substr(2)));
    if (has_go_mod) return std::nullopt;
    return package_by_path_tail(packages, path);
}

// A go.mod of the repository: its folder ("::"-separated, "" for the root)
// and the module path its directive names.
struct GoModuleRoot {
    std::string folder;
    std::string path;
};

// The import path as written: the parser roots a path of the root module at
// "::" and turns every other path's '/' into "::".
std::string written_import_path(std::string_view stored, std::string_view root_module) {
    std::string written;
    if (stored.starts_with("::")) {
        written = root_module;
        stored.remove_prefix(2);
    }
    for (const std::string_view segment : split_text(stored, "::")) {
        if (!written.empty()) written += '/';
        written += segment;
    }
    return written;
}

// The go.mod nearest above the folder: the one of the folder itself, else
// of its parent, and so on up to the root's.
const GoModuleRoot* nearest_go_mod(const std::unordered_map<std::string, GoModuleRoot>& roots,
                                   std::string_view folder) {
    while (true) {
        if (const auto found = roots.find(std::string(folder)); found != roots.end()) return &found->second;
        if (folder.empty()) return nullptr;
        folder = qualified_parent(folder);
    }
}

// The directory an import names inside the module that claims it (the path
// is the module's own or lies below it); none when the module does not.
std::optional<std::string> claimed_directory(const GoModuleRoot& module, std::string_view written) {
    if (!written.starts_with(module.path)) return std::nullopt;
    std::string_view below = written.substr(module.path.size());
    if (!below.empty() && !below.starts_with('/')) return std::nullopt;
    while (below.starts_with('/')) below.remove_prefix(1);
    if (below.empty()) return module.folder;
    return qualified_child(module.folder, replace_char_with_path_sep(below, '/'));
}

struct GoModules {
    std::string_view root_module;  // as the parser read it, "" without one
    std::unordered_map<std::string, GoModuleRoot> roots;  // by folder
};

// Each file belongs to the module of the go.mod nearest above it: an import
// that module claims binds into the module's folders, and only there (a
// first element without a dot is then no standard package). Any other
// import is read as before: by the root module, else by the tail of its path.
std::optional<NodeId> go_import_target(const GoPackages& packages, const GoModules& modules,
                                       std::string_view importer, std::string_view stored) {
    const std::string_view folder = qualified_parent(importer);
    if (const GoModuleRoot* module = nearest_go_mod(modules.roots, folder)) {
        const std::string written = written_import_path(stored, modules.root_module);
        if (const auto directory = claimed_directory(*module, written)) return package_file(packages, *directory);
    }
    return root_import_target(packages, stored, !modules.root_module.empty());
}

void resolve_go_imports(RepoGraph& graph, std::vector<ImportStmt> imports, const GoModules& modules) {
    const GoPackages packages = go_packages(graph);
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        const auto* import = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !import) continue;
        if (auto target = go_import_target(packages, modules, stmt.from_module, import->path))
            link_resolved(graph, *importer, *target, *import, import->path);
    }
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

RepoGraph link_go(RepoId repo, std::vector<FileParse> parses, std::string_view root_module,
                  const std::vector<GoModule>& go_mods) {
    GoModules modules{root_module, {}};
    for (const GoModule& go_mod : go_mods) {
        if (go_mod.path.empty()) continue;
        std::string folder = replace_char_with_path_sep(go_mod.folder, '/');
        modules.roots.try_emplace(folder, GoModuleRoot{folder, go_mod.path});
    }
    return link_with_import_pass(repo, std::move(parses),
                                 [&modules](RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
                                     resolve_go_imports(graph, std::move(imports), modules);
                                 });
}

RepoGraph link_ruby(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_ruby_imports);
}

}  // namespace tarnwick
