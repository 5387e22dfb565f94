#include "linkers/python_linker.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick {
namespace {

constexpr std::string_view init_segment = "::__init__";
constexpr std::array<std::string_view, 2> fixed_roots = {"", "src"};

std::string_view first_segment(std::string_view qname) { return qname.substr(0, qname.find("::")); }

// The package of that qualified name (its __init__ module), else the module.
std::optional<NodeId> package_or_module(const RepoGraph& graph, const std::string& qname) {
    if (qname.empty()) return std::nullopt;
    if (auto package = find_module(graph, qname + std::string(init_segment))) return package;
    return find_module(graph, qname);
}

// The top packages of the repository: packages whose folder is no package.
struct TopPackages {
    std::unordered_set<std::string> qnames;  // folder::name of each
    // Package name -> the folder that holds a top package of that name, when
    // one folder alone does.
    std::unordered_map<std::string, std::optional<std::string>> only_folder;
};

TopPackages top_packages(const RepoGraph& graph) {
    TopPackages tops;
    for (const auto& [qname, id] : graph.module_index) {
        if (!qname.ends_with(init_segment)) continue;
        const std::string_view package = std::string_view(qname).substr(0, qname.size() - init_segment.size());
        const std::string_view folder = qualified_parent(package);
        if (!folder.empty() && find_module(graph, std::string(folder) + std::string(init_segment))) continue;
        tops.qnames.emplace(package);
        auto [entry, inserted] =
            tops.only_folder.try_emplace(std::string(last_qualified_segment(package)), std::string(folder));
        if (!inserted && entry->second != folder) entry->second = std::nullopt;
    }
    return tops;
}

// The module an absolute dotted path names, read from the source roots in
// their order (see python_linker.h).
std::optional<NodeId> absolute_module(const RepoGraph& graph, const TopPackages& tops, std::string_view importer,
                                      std::string_view dotted) {
    if (dotted.empty()) return std::nullopt;
    const std::string qname = replace_char_with_path_sep(dotted, '.');
    for (const std::string_view root : fixed_roots)
        if (auto hit = package_or_module(graph, qualified_child(root, qname))) return hit;
    const std::string_view top = first_segment(qname);
    for (std::string_view folder = qualified_parent(importer); !folder.empty(); folder = qualified_parent(folder)) {
        if (!tops.qnames.contains(qualified_child(folder, top))) continue;
        if (auto hit = package_or_module(graph, qualified_child(folder, qname))) return hit;
    }
    const auto only = tops.only_folder.find(std::string(top));
    if (only == tops.only_folder.end() || !only->second) return std::nullopt;
    return package_or_module(graph, qualified_child(*only->second, qname));
}

void link_found(RepoGraph& graph, NodeId importer, NodeId target, const std::string& local) {
    push_import_edge(graph, importer, target);
    bind_import(graph, importer, local, target);
}

// The edge to the module the import names; its name bound to the member
// of that name, when the module has one.
void link_member(RepoGraph& graph, NodeId importer, NodeId module, const SymbolImport& symbol,
                 const std::string& local) {
    push_import_edge(graph, importer, module);
    if (auto member = module_member(graph, module, symbol.name)) bind_import(graph, importer, local, *member);
}

// `from M import N`: N is a submodule or subpackage of M, else a member of M.
void link_symbol(RepoGraph& graph, const TopPackages& tops, NodeId importer, const std::string& from_module,
                 const SymbolImport& symbol) {
    const std::string& local = symbol.alias ? *symbol.alias : symbol.name;
    if (symbol.level == 0) {
        const std::string whole = symbol.module.empty() ? symbol.name : symbol.module + "." + symbol.name;
        if (auto target = absolute_module(graph, tops, from_module, whole)) {
            link_found(graph, importer, *target, local);
        } else if (auto module = absolute_module(graph, tops, from_module, symbol.module)) {
            link_member(graph, importer, *module, symbol, local);
        }
        return;
    }
    const std::string module_name = symbol_import_module(from_module, symbol);
    if (auto target = package_or_module(graph, qualified_child(module_name, symbol.name))) {
        link_found(graph, importer, *target, local);
    } else if (auto module = package_or_module(graph, module_name)) {
        link_member(graph, importer, *module, symbol, local);
    }
}

// `import a.b.c` binds a (or the alias) to the module a.b.c, as the
// generic pass does.
void link_module(RepoGraph& graph, const TopPackages& tops, NodeId importer, const std::string& from_module,
                 const ModuleImport& import) {
    const auto target = absolute_module(graph, tops, from_module, import.path);
    if (!target) return;
    link_found(graph, importer, *target, import.alias ? *import.alias : import.path.substr(0, import.path.find('.')));
}

}  // namespace

void resolve_python_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    const TopPackages tops = top_packages(graph);
    for (const ImportStmt& stmt : imports) {
        const auto importer = find_module(graph, stmt.from_module);
        if (!importer) continue;
        if (const auto* symbol = std::get_if<SymbolImport>(&stmt.target)) {
            link_symbol(graph, tops, *importer, stmt.from_module, *symbol);
        } else {
            link_module(graph, tops, *importer, stmt.from_module, std::get<ModuleImport>(stmt.target));
        }
    }
}

RepoGraph link_python(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_python_imports);
}

}  // namespace tarnwick
