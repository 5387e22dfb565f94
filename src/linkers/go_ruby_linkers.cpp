#include "linkers/go_ruby_linkers.h"

namespace tarnwick {
namespace {

std::optional<NodeId> find_module(const RepoGraph& graph, const std::string& qname) {
    auto it = graph.module_index.find(qname);
    if (it == graph.module_index.end()) return std::nullopt;
    return it->second;
}

void link_resolved(RepoGraph& graph, NodeId importer, NodeId target, const ModuleImport& import,
                   std::string_view key) {
    push_strong_edge(graph, importer, target, edge_category::IMPORTS);
    bind_import(graph, importer,
                import.alias ? *import.alias : std::string(last_qualified_segment(key)), target);
}

}  // namespace

void resolve_go_imports(RepoGraph& graph, const LinkLookups& lookups, std::vector<ImportStmt> imports) {
    for (const ImportStmt& stmt : imports) {
        const auto importer = find_module(graph, stmt.from_module);
        const auto* import = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !import) continue;
        auto target = find_module(graph, import->path);
        if (!target)
            target = unique_module_by_last_segment(lookups, last_qualified_segment(import->path));
        if (target) link_resolved(graph, *importer, *target, *import, import->path);
    }
}

void resolve_ruby_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    for (const ImportStmt& stmt : imports) {
        const auto importer = find_module(graph, stmt.from_module);
        const auto* import = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !import) continue;
        const std::string key = replace_char_with_path_sep(import->path, '/');
        if (auto target = find_module(graph, key))
            link_resolved(graph, *importer, *target, *import, key);
    }
}

RepoGraph link_go(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_go_imports);
}

RepoGraph link_ruby(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_ruby_imports);
}

}  // namespace tarnwick
