#include "linkers/namespace_linkers.h"

#include "base/stop_check.h"

namespace tarnwick {
namespace {

// Which namespace a type declared at the top of a file lies in.
enum class TopLevelTypes {
    AfterNamespaceStatement,  // PHP: the last `namespace X;` before it
    Global,                   // C#: a file-scoped namespace holds its types itself
};

bool is_type_kind(NodeKind kind) {
    return kind == node_kind::CLASS || kind == node_kind::STRUCT || kind == node_kind::INTERFACE ||
           kind == node_kind::ENUM;
}

// Full names ("::"-joined) of the group's types and namespaces, each to the
// one node that has it.
struct DeclaredNames {
    UniqueNames types;
    UniqueNames namespaces;
};

// The types directly under one module or namespace, in declaration order.
void note_types(const CodeNav& nav, std::string space, bool update_space, const std::vector<NodeId>& children,
                UniqueNames& types) {
    for (const NodeId child : children) {
        const auto kind = nav.kinds.find(child);
        const auto name = nav.names.find(child);
        if (kind == nav.kinds.end() || name == nav.names.end()) continue;
        if (kind->second == node_kind::PACKAGE && update_space) {
            const auto qname = nav.qnames.find(child);
            space = qname == nav.qnames.end() ? std::string() : qname->second;
        } else if (is_type_kind(kind->second)) {
            note_candidate(types, qualified_child(space, name->second), child);
        }
    }
}

DeclaredNames declared_names(const CodeNav& nav, TopLevelTypes top_level) {
    DeclaredNames names;
    for (const auto& [id, kind] : nav.kinds) {
        if (kind != node_kind::PACKAGE) continue;
        if (const auto qname = nav.qnames.find(id); qname != nav.qnames.end())
            note_candidate(names.namespaces, qname->second, id);
    }
    for (const auto& [parent, children] : nav.children) {
        const auto kind = nav.kinds.find(parent);
        if (kind == nav.kinds.end()) continue;
        if (kind->second == node_kind::PACKAGE) {
            const auto qname = nav.qnames.find(parent);
            if (qname != nav.qnames.end()) note_types(nav, qname->second, false, children, names.types);
        } else if (kind->second == node_kind::MODULE) {
            note_types(nav, {}, top_level == TopLevelTypes::AfterNamespaceStatement, children, names.types);
        }
    }
    return names;
}

// The full name an import spells, without a leading global qualifier
// (PHP's `use \Foo\Bar;`), and the local name it binds.
struct NamedImport {
    std::string full;
    std::string local;
};

NamedImport named_import(const ImportTarget& target) {
    NamedImport named;
    if (const auto* module = std::get_if<ModuleImport>(&target)) {
        named.full = module->path;
        named.local = module->alias ? *module->alias : std::string(last_path_segment(module->path));
    } else {
        const auto& symbol = std::get<SymbolImport>(target);
        named.full = qualified_child(symbol.module, symbol.name);
        named.local = symbol.alias ? *symbol.alias : symbol.name;
    }
    while (named.full.starts_with("::")) named.full.erase(0, 2);
    return named;
}

// A file whose path spells the type's full name and which declares it
// (Psr/Http/Message/ResponseInterface.php) stands for the type, as it has
// for every such `use`; any other type stands for itself.
NodeId file_spelling(const RepoGraph& graph, NodeId type, const std::string& full) {
    const auto file = find_module(graph, full);
    if (file && enclosing_module(graph.nav, type) == file) return *file;
    return type;
}

void resolve_named_imports(RepoGraph& graph, std::vector<ImportStmt> imports, TopLevelTypes top_level) {
    if (imports.empty()) return;
    const DeclaredNames names = declared_names(graph.nav, top_level);
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        if (!importer) continue;
        const NamedImport named = named_import(stmt.target);
        auto target = lookup_unique(names.types, named.full);
        if (target) target = file_spelling(graph, *target, named.full);
        if (!target) target = lookup_unique(names.namespaces, named.full);
        if (!target) continue;
        push_import_edge(graph, *importer, *target);
        bind_import(graph, *importer, named.local, *target);
    }
}

// Elixir modules by their full name: a defmodule is a PACKAGE whose
// qualified name is its file's and then the aliases of it and the modules it
// is nested in (lib::shop::Shop::Cart.Item); its full name is that tail with
// "." between the aliases (Shop.Cart.Item).
UniqueNames elixir_modules(const CodeNav& nav) {
    UniqueNames modules;
    for (const auto& [id, kind] : nav.kinds) {
        if (kind != node_kind::PACKAGE) continue;
        const auto qname = nav.qnames.find(id);
        const auto file = enclosing_module(nav, id);
        if (qname == nav.qnames.end() || !file) continue;
        const auto file_qname = nav.qnames.find(*file);
        if (file_qname == nav.qnames.end() || !qname->second.starts_with(file_qname->second + "::")) continue;
        const std::string_view tail = std::string_view(qname->second).substr(file_qname->second.size() + 2);
        std::string full;
        for (const std::string_view alias : split_text(tail, "::")) {
            if (!full.empty()) full += '.';
            full += alias;
        }
        note_candidate(modules, full, id);
    }
    return modules;
}

}  // namespace

void resolve_elixir_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    if (imports.empty()) return;
    const UniqueNames modules = elixir_modules(graph.nav);
    for (const ImportStmt& stmt : imports) {
        if (stop_polled()) return;
        const auto importer = find_module(graph, stmt.from_module);
        const auto* import = std::get_if<ModuleImport>(&stmt.target);
        if (!importer || !import) continue;
        const auto target = lookup_unique(modules, import->path);
        if (!target) continue;
        push_import_edge(graph, *importer, *target);
        bind_import(graph, *importer, import->alias ? *import->alias : std::string(last_path_segment(import->path)),
                    *target);
    }
}

void resolve_php_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    resolve_named_imports(graph, std::move(imports), TopLevelTypes::AfterNamespaceStatement);
}

void resolve_csharp_imports(RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
    resolve_named_imports(graph, std::move(imports), TopLevelTypes::Global);
}

RepoGraph link_php(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_php_imports);
}

RepoGraph link_csharp(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_csharp_imports);
}

RepoGraph link_elixir(RepoId repo, std::vector<FileParse> parses) {
    return link_with_import_pass(repo, std::move(parses), resolve_elixir_imports);
}

}  // namespace tarnwick
