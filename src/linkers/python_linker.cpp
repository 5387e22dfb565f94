#include "linkers/python_linker.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel_runs.h"
#include "base/stop_check.h"
#include "linkers/merge.h"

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

// The folders that hold a top package (a package whose folder is no
// package): besides the repository root and src/, these are the places
// Python code is run from.
struct SourceRoots {
    std::unordered_set<std::string> folders;
    // Package name -> the folder that holds a top package of that name, when
    // one folder alone does.
    std::unordered_map<std::string, std::optional<std::string>> only_folder;
};

SourceRoots source_roots(const RepoGraph& graph) {
    SourceRoots roots;
    for (const auto& [qname, id] : graph.module_index) {
        if (!qname.ends_with(init_segment)) continue;
        const std::string_view package = std::string_view(qname).substr(0, qname.size() - init_segment.size());
        const std::string_view folder = qualified_parent(package);
        if (!folder.empty() && find_module(graph, std::string(folder) + std::string(init_segment))) continue;
        roots.folders.emplace(folder);
        note_candidate(roots.only_folder, std::string(last_qualified_segment(package)), std::string(folder));
    }
    return roots;
}

// The module an absolute dotted path names, read from the source roots in
// their order: the importer's own folder when it is no package, the
// repository root, src/, the roots on the importer's own path (deepest
// first), then the one root holding a top package of the path's first name.
std::optional<NodeId> absolute_module(const RepoGraph& graph, const SourceRoots& roots, std::string_view importer,
                                      std::string_view dotted) {
    if (dotted.empty()) return std::nullopt;
    const std::string qname = replace_char_with_path_sep(dotted, '.');
    // A file outside any package is run as a script (or collected as a test
    // outside a package): its own folder comes first on the path.
    const std::string_view own_folder = qualified_parent(importer);
    if (!own_folder.empty() && !find_module(graph, std::string(own_folder) + std::string(init_segment)))
        if (auto hit = package_or_module(graph, qualified_child(own_folder, qname))) return hit;
    for (const std::string_view root : fixed_roots)
        if (auto hit = package_or_module(graph, qualified_child(root, qname))) return hit;
    for (std::string_view folder = qualified_parent(importer); !folder.empty(); folder = qualified_parent(folder)) {
        if (!roots.folders.contains(std::string(folder))) continue;
        if (auto hit = package_or_module(graph, qualified_child(folder, qname))) return hit;
    }
    const auto only = roots.only_folder.find(std::string(first_segment(qname)));
    if (only == roots.only_folder.end() || !only->second) return std::nullopt;
    return package_or_module(graph, qualified_child(*only->second, qname));
}

// What one import statement links: the IMPORTS edge to the module it names,
// and the node its local name stands for. A name that the named module
// does not define may be one it imports in turn (flask/__init__.py re-exports
// Flask from .app): such a binding is settled once every statement is read,
// and the edge then goes to what it reaches.
struct ImportLink {
    std::optional<NodeId> importer;
    std::optional<NodeId> module;  // the edge's target unless the name is settled later
    std::string local;
    std::optional<NodeId> bound;
    std::optional<std::string> pending_name;  // a name module does not define, settled later
    std::optional<NodeId> submodule;        // module's submodule or subpackage of that name
};

// `from M import N`, the way Python reads it: M's own N (a member, else
// what M imports as N: settled later), else M's submodule N, else what M
// offers as N. Without M (a folder that is no package), the module M.N.
ImportLink link_symbol(const RepoGraph& graph, const SourceRoots& roots, const std::string& from_module,
                       const SymbolImport& symbol) {
    ImportLink link;
    link.local = symbol.alias ? *symbol.alias : symbol.name;
    std::optional<NodeId> submodule;
    if (symbol.level == 0) {
        submodule = absolute_module(graph, roots, from_module,
                                    symbol.module.empty() ? symbol.name : symbol.module + "." + symbol.name);
        if (!symbol.module.empty()) link.module = absolute_module(graph, roots, from_module, symbol.module);
    } else {
        const std::string module_name = symbol_import_module(from_module, symbol);
        submodule = package_or_module(graph, qualified_child(module_name, symbol.name));
        link.module = package_or_module(graph, module_name);
    }
    if (!link.module) {
        link.module = link.bound = submodule;
        return link;
    }
    link.bound = module_member(graph, *link.module, symbol.name);
    if (!link.bound) {
        link.pending_name = symbol.name;
        link.submodule = submodule;
    }
    return link;
}

// `import a.b.c` binds a (or the alias) to the module a.b.c, as the
// generic pass does.
ImportLink link_module(const RepoGraph& graph, const SourceRoots& roots, const std::string& from_module,
                       const ModuleImport& import) {
    ImportLink link;
    link.module = link.bound = absolute_module(graph, roots, from_module, import.path);
    link.local = import.alias ? *import.alias : import.path.substr(0, import.path.find('.'));
    return link;
}

ImportLink link_statement(const RepoGraph& graph, const SourceRoots& roots, const ImportStmt& stmt) {
    const auto importer = find_module(graph, stmt.from_module);
    if (!importer) return ImportLink{};
    ImportLink link = std::holds_alternative<SymbolImport>(stmt.target)
                          ? link_symbol(graph, roots, stmt.from_module, std::get<SymbolImport>(stmt.target))
                          : link_module(graph, roots, stmt.from_module, std::get<ModuleImport>(stmt.target));
    link.importer = importer;
    return link;
}

using NameOffers = std::unordered_map<ModuleName, std::optional<NodeId>, ModuleNameHash>;

// The packages of the folders a module lies in, innermost first: for
// src::a::b::c, the __init__ modules of src::a::b and src::a, up to the
// first folder that is no package.
std::vector<NodeId> enclosing_packages(const RepoGraph& graph, std::string_view module_qname) {
    std::vector<NodeId> packages;
    for (std::string_view folder = qualified_parent(module_qname); !folder.empty(); folder = qualified_parent(folder)) {
        const auto package = find_module(graph, std::string(folder) + std::string(init_segment));
        if (!package) break;
        packages.push_back(*package);
    }
    return packages;
}

// What a package offers under a name it neither defines nor imports by that
// name (the names of its `from .aggregates import *`): the one definition of
// the name among the modules of the package, its own and its subpackages'.
// Only the (package, name) pairs asked for are gathered; a pair without an
// entry, or with an empty one, offers nothing.
NameOffers package_offers(const RepoGraph& graph, const std::vector<ModuleName>& asked) {
    NameOffers offers;
    std::unordered_map<std::string, std::unordered_set<NodeId>> packages_asking;
    for (const ModuleName& question : asked) packages_asking[question.name].insert(question.module);
    for (const auto& [qname, module] : graph.module_index) {
        const auto members = graph.module_members.find(module);
        if (members == graph.module_members.end()) continue;
        std::optional<std::vector<NodeId>> packages;  // walked up once, for the first member asked for
        for (const auto& [name, id] : members->second) {
            const auto asking = packages_asking.find(name);
            if (asking == packages_asking.end()) continue;
            if (!packages) packages = enclosing_packages(graph, qname);
            for (const NodeId package : *packages)
                if (asking->second.contains(package)) note_candidate(offers, ModuleName{package, name}, id);
        }
    }
    return offers;
}

bool is_package(const RepoGraph& graph, NodeId module) {
    const auto qname = graph.nav.qnames.find(module);
    return qname != graph.nav.qnames.end() && std::string_view(qname->second).ends_with(init_segment);
}

// Settles every name a module does not define: the node the module's own
// last import of that name stands for, followed through further imports
// with an explicit stack (a cycle binds nothing); without such an import,
// the module's submodule of that name, else the one definition of the name
// among a package's modules.
void settle_names(const RepoGraph& graph, std::vector<ImportLink>& links) {
    std::unordered_map<ModuleName, std::size_t, ModuleNameHash> last_import;
    for (std::size_t at = 0; at < links.size(); ++at)
        if (links[at].importer) last_import[ModuleName{*links[at].importer, links[at].local}] = at;
    std::vector<ModuleName> asked;
    for (const ImportLink& link : links) {
        if (!link.pending_name) continue;
        const ModuleName key{*link.module, *link.pending_name};
        const auto source = last_import.find(key);
        const bool imported_by_name = source != last_import.end() && &links[source->second] != &link;
        if (!imported_by_name && !link.submodule && is_package(graph, *link.module)) asked.push_back(key);
    }
    const NameOffers offers = package_offers(graph, asked);
    enum class State : unsigned char { Open, Following, Settled };
    std::vector<State> states(links.size(), State::Open);
    for (std::size_t at = 0; at < links.size(); ++at)
        if (!links[at].pending_name) states[at] = State::Settled;
    std::vector<std::size_t> chain;
    for (std::size_t first = 0; first < links.size(); ++first) {
        chain.assign(1, first);
        while (!chain.empty()) {
            const std::size_t at = chain.back();
            if (states[at] == State::Settled) {
                chain.pop_back();
                continue;
            }
            states[at] = State::Following;
            const ModuleName key{*links[at].module, *links[at].pending_name};
            // A package's own `from . import N` is what binds N there: it
            // reads the submodule.
            const auto source = last_import.find(key);
            if (source == last_import.end() || source->second == at) {
                links[at].bound = links[at].submodule;
                if (const auto offer = offers.find(key); !links[at].bound && offer != offers.end())
                    links[at].bound = offer->second;
                states[at] = State::Settled;
            } else if (states[source->second] == State::Following) {
                states[at] = State::Settled;  // a cycle
            } else if (states[source->second] == State::Settled) {
                links[at].bound = links[source->second].bound;
                states[at] = State::Settled;
            } else {
                chain.push_back(source->second);
            }
        }
    }
}

}  // namespace

void resolve_python_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    const SourceRoots roots = source_roots(graph);
    // Each statement is linked alone, reading the graph only: for a large
    // group the statements are linked in chunks on several threads.
    std::vector<ImportLink> links(imports.size());
    const std::size_t threads = graph.nodes.size() >= parallel_graph_nodes ? threads_for(imports.size(), 256) : 1;
    run_chunks(imports.size(), chunk_count(imports.size(), threads), threads,
               [&](std::size_t, std::size_t begin, std::size_t end) {
                   for (std::size_t at = begin; at < end && !stop_polled(); ++at)
                       links[at] = link_statement(graph, roots, imports[at]);
               });
    if (stop_polled_now()) return;
    settle_names(graph, links);
    for (const ImportLink& link : links) {
        if (!link.importer || !link.module) continue;
        // A name settled later leads to what it reached (a re-exported
        // class, a submodule): that is what the importer depends on, the
        // package only passes it on.
        push_import_edge(graph, *link.importer, link.pending_name && link.bound ? *link.bound : *link.module);
        if (link.bound) bind_import(graph, *link.importer, link.local, *link.bound);
    }
}

RepoGraph link_python(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_python_imports, SuperBaseOrder::FirstWrittenFirst,
                                 ModuleCalls::Refused, ModuleAttributes::MembersThenImports);
}

}  // namespace tarnwick
