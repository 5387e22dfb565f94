#include "linkers/rust_linker.h"

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "base/stop_check.h"
#include "linkers/rust_modules.h"

namespace tarnwick {
namespace {

// A lookup asks at most this many glob imports of one module: real modules
// have a handful, and the bound keeps each lookup short.
constexpr std::size_t max_glob_sources = 64;

// What a path reaches: a module or an item.
struct Reach {
    std::optional<RustPlace> place;
    std::optional<NodeId> item;
    bool operator==(const Reach&) const = default;
};

// One leaf of a use declaration.
struct Leaf {
    NodeId importer = 0;
    std::vector<std::string_view> names;  // views of the import's path
    std::optional<std::string_view> alias;
};

bool is_glob(const Leaf& leaf) { return leaf.names.back() == "*"; }

bool is_path_keyword(std::string_view name) { return name == "crate" || name == "self" || name == "super"; }

bool is_outside_crate(std::string_view name) { return name == "std" || name == "core" || name == "alloc"; }

// The name a leaf binds in its module; none for a glob, `as _`, or a path
// that ends at a keyword.
std::optional<std::string_view> local_name(const Leaf& leaf) {
    const std::string_view name = leaf.alias ? *leaf.alias : leaf.names.back();
    if (name.empty() || name == "_" || name == "*" || is_path_keyword(name)) return std::nullopt;
    return name;
}

// What a leaf links: its IMPORTS edge, the node its local name stands for,
// and what it reached (a module or an item), which a path through a
// re-export goes on from. A path that stopped short links to the module it
// reached and reaches nothing.
struct Outcome {
    std::optional<NodeId> edge;
    std::optional<NodeId> bound;
    std::optional<Reach> reached;
};

Outcome reached(const Reach& reach) {
    const std::optional<NodeId> node = reach.item ? reach.item : single_file(*reach.place);
    return Outcome{node, node, reach};
}

Outcome stopped_at(const RustPlace& place) { return Outcome{single_file(place), std::nullopt, std::nullopt}; }

enum class State : unsigned char { Open, Resolving, Done };

// A lookup's answer: found, missing, or waiting for a leaf not yet
// resolved. `known`: the module imports the name, though what it imports
// is none of the repository's (or a cycle); such a name hides what globs
// and crates offer under it.
struct Lookup {
    std::optional<Reach> found;
    std::optional<std::size_t> waiting_on;
    bool known = false;
};

// What a name is looked up for. A path goes on below a Module. The last
// name of a path is what gets bound: an item (fn scope) before a module of
// the same name (mod scope), which no call can mean; the Last name of a
// path walked from a module may be an item that module re-exports from
// below it (item_below) where it has neither; the Only name of a plain
// path (use log;) is read in the importing module alone.
enum class Wanted : unsigned char { Module, Last, Only };

struct RustImports {
    const RepoGraph& graph;
    const RustCrateTable& crates;
    RustItemsBelow items_below;
    std::vector<Leaf> leaves;
    std::vector<State> states;
    std::vector<Outcome> outcomes;
    // (module, local name) -> its leaves of that name, in order (several
    // under #[cfg] alternatives); module -> its globs.
    std::unordered_map<ModuleName, std::vector<std::size_t>, ModuleNameHash> named;
    std::unordered_map<NodeId, std::vector<std::size_t>> globs;
    std::unordered_map<NodeId, std::optional<RustPosition>> positions;
};

const std::optional<RustPosition>& position(RustImports& imports, NodeId module) {
    auto [entry, inserted] = imports.positions.try_emplace(module);
    if (inserted) {
        const auto qname = imports.graph.nav.qnames.find(module);
        if (qname != imports.graph.nav.qnames.end())
            entry->second = rust_position(imports.graph, imports.crates, module, qname->second);
    }
    return entry->second;
}

std::optional<NodeId> item_of(const RepoGraph& graph, NodeId module, std::string_view name) {
    const auto item = module_member(graph, module, name);
    if (!item || !rust_is_item(graph, *item)) return std::nullopt;
    return item;
}

// What a module's imports of a name give a lookup: the first that reaches
// something of the repository; a wait for one not yet resolved; a known
// miss when none does (or one is being resolved: a cycle). The asking leaf
// is passed over.
Lookup from_leaves(const RustImports& imports, std::span<const std::size_t> leaves, std::size_t asking) {
    Lookup lookup;
    for (const std::size_t at : leaves) {
        if (at == asking) continue;
        lookup.known = true;
        if (imports.states[at] == State::Open) return Lookup{std::nullopt, at, true};
        if (imports.states[at] == State::Done && imports.outcomes[at].reached) {
            return Lookup{imports.outcomes[at].reached, std::nullopt, true};
        }
    }
    return lookup;
}

Lookup child_lookup(const RustImports& imports, const RustPlace& place, std::string_view name) {
    if (auto found = rust_child_module(imports.graph, place, name)) {
        return Lookup{Reach{std::move(found), std::nullopt}, std::nullopt};
    }
    return {};
}

// A name in a module without its globs: a child module (only where a path
// goes on below it), an item, what the module imports under the name.
Lookup direct_lookup(const RustImports& imports, const RustPlace& place, std::string_view name, std::size_t asking,
                     Wanted wanted) {
    if (wanted == Wanted::Module)
        if (Lookup found = child_lookup(imports, place, name); found.found) return found;
    for (const NodeId file : place.files)
        if (auto item = item_of(imports.graph, file, name)) return Lookup{Reach{std::nullopt, item}, std::nullopt};
    for (const NodeId file : place.files) {
        const auto leaves = imports.named.find(ModuleName{file, std::string(name)});
        if (leaves == imports.named.end()) continue;
        if (Lookup found = from_leaves(imports, leaves->second, asking); found.known) return found;
    }
    return {};
}

// The one thing the module's globs offer under the name.
Lookup glob_lookup(const RustImports& imports, const RustPlace& place, std::string_view name, std::size_t asking,
                   Wanted wanted) {
    std::optional<Reach> offered;
    bool ambiguous = false;
    for (const NodeId file : place.files) {
        const auto globs = imports.globs.find(file);
        if (globs == imports.globs.end()) continue;
        for (std::size_t i = 0; i < globs->second.size() && i < max_glob_sources; ++i) {
            const Lookup source = from_leaves(imports, std::span(globs->second).subspan(i, 1), asking);
            if (source.waiting_on) return source;
            if (!source.found || !source.found->place) continue;
            const Lookup hit = direct_lookup(imports, *source.found->place, name, asking, wanted);
            if (hit.waiting_on) return hit;
            if (!hit.found) continue;
            ambiguous = ambiguous || (offered && *offered != *hit.found);
            offered = hit.found;
        }
    }
    if (ambiguous) return {};
    return Lookup{offered, std::nullopt};
}

// The item a path names below the module it reached, where a name on its
// way is neither a file nor visibly imported (a module declared inline or
// with a #[path], an item re-exported from inside a macro such as
// cfg_rt! { pub use ... }): the one item of the path's last name in the
// modules below that module's folder.
std::optional<Reach> item_below(const RustImports& imports, const RustPlace& place, std::string_view last) {
    if (last == "*" || is_path_keyword(last)) return std::nullopt;
    if (auto item = rust_item_below(imports.items_below, place.children, last)) return Reach{std::nullopt, item};
    return std::nullopt;
}

Lookup lookup(const RustImports& imports, const RustPlace& place, std::string_view name, std::size_t asking,
              Wanted wanted) {
    Lookup found = direct_lookup(imports, place, name, asking, wanted);
    if (found.found || found.waiting_on || found.known) return found;
    found = glob_lookup(imports, place, name, asking, wanted);
    if (found.found || found.waiting_on || wanted == Wanted::Module) return found;
    found = child_lookup(imports, place, name);
    if (found.found || wanted == Wanted::Only) return found;
    if (auto below = item_below(imports, place, name)) return Lookup{std::move(below), std::nullopt};
    return {};
}

// Where a leaf's path starts and the index of the name after that start;
// no reach when it names nothing of the repository, or the leaf it waits for.
struct Start {
    std::optional<Reach> reach;
    std::size_t next = 0;
    std::optional<std::size_t> waiting_on;
};

Start crate_start(RustImports& imports, std::string_view name, std::size_t next) {
    if (auto root = rust_crate_root(imports.graph, imports.crates, name)) {
        return Start{Reach{std::move(root), std::nullopt}, next, std::nullopt};
    }
    return {};
}

// crate::, self::, super:: (repeated) and ::name.
Start anchored_start(RustImports& imports, const Leaf& leaf) {
    const std::string_view first = leaf.names.front();
    if (first.empty()) return leaf.names.size() < 2 ? Start{} : crate_start(imports, leaf.names[1], 2);
    const auto& at = position(imports, leaf.importer);
    if (!at) return {};
    if (first == "crate") return at->root ? Start{Reach{at->root, std::nullopt}, 1, std::nullopt} : Start{};
    std::size_t up = 0;
    while (up < leaf.names.size() && leaf.names[up] == "super") ++up;
    if (up > at->names.size()) return {};
    const RustPlace place = rust_place_at(imports.graph, *at, at->names.size() - up);
    return Start{Reach{place, std::nullopt}, std::max<std::size_t>(up, 1), std::nullopt};
}

// A path that starts with a plain name: a name of the importing module (of
// the crate root in a 2015 crate), else a crate of the repository.
Start named_start(RustImports& imports, const Leaf& leaf, std::size_t asking) {
    const std::string_view first = leaf.names.front();
    if (is_outside_crate(first)) return {};
    if (const auto& at = position(imports, leaf.importer)) {
        const bool from_root = at->crate && at->root && imports.crates.crates[*at->crate].edition_2015;
        const RustPlace scope = from_root ? *at->root : rust_place_at(imports.graph, *at, at->names.size());
        const Wanted wanted = leaf.names.size() == 1 ? Wanted::Only : Wanted::Module;
        const Lookup found = lookup(imports, scope, first, asking, wanted);
        if (found.waiting_on) return Start{std::nullopt, 0, found.waiting_on};
        if (found.found) return Start{found.found, 1, std::nullopt};
        if (found.known) return {};
    }
    return crate_start(imports, first, 1);
}

// A leaf's resolution: finished, or waiting for another leaf.
struct Step {
    Outcome outcome;
    std::optional<std::size_t> waiting_on;
};

Step resolve_leaf(RustImports& imports, std::size_t at) {
    const Leaf& leaf = imports.leaves[at];
    const std::string_view first = leaf.names.front();
    const Start start =
        first.empty() || is_path_keyword(first) ? anchored_start(imports, leaf) : named_start(imports, leaf, at);
    if (start.waiting_on) return Step{{}, start.waiting_on};
    if (!start.reach) return {};
    Reach current = *start.reach;
    for (std::size_t next = start.next; next < leaf.names.size(); ++next) {
        // Below an item (an enum's variant, its glob): the item is what the
        // path names of the repository.
        if (current.item) return Step{Outcome{current.item, std::nullopt, std::nullopt}, {}};
        const std::string_view name = leaf.names[next];
        if (name == "*") return Step{Outcome{single_file(*current.place), std::nullopt, current}, {}};
        if (is_path_keyword(name)) return Step{stopped_at(*current.place), {}};
        const Wanted wanted = next + 1 == leaf.names.size() ? Wanted::Last : Wanted::Module;
        const Lookup found = lookup(imports, *current.place, name, at, wanted);
        if (found.waiting_on) return Step{{}, found.waiting_on};
        if (found.found) {
            current = *found.found;
            continue;
        }
        if (found.known || wanted == Wanted::Last) return Step{stopped_at(*current.place), {}};
        // A name on the way that is no module of the repository's files.
        if (auto below = item_below(imports, *current.place, leaf.names.back())) return Step{reached(*below), {}};
        return Step{stopped_at(*current.place), {}};
    }
    return Step{reached(current), {}};
}

// Resolves every leaf: a leaf waiting for another is taken up again once
// that one is resolved, on an explicit stack; a leaf met again while it is
// being resolved gives nothing to the lookup that met it.
void resolve_leaves(RustImports& imports) {
    std::vector<std::size_t> stack;
    for (std::size_t first = 0; first < imports.leaves.size(); ++first) {
        if (imports.states[first] != State::Open) continue;
        if (stop_polled()) return;
        stack.assign(1, first);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            imports.states[at] = State::Resolving;
            Step step = resolve_leaf(imports, at);
            if (step.waiting_on) {
                stack.push_back(*step.waiting_on);
                continue;
            }
            imports.outcomes[at] = std::move(step.outcome);
            imports.states[at] = State::Done;
            stack.pop_back();
        }
    }
}

RustImports read_leaves(const RepoGraph& graph, const RustCrateTable& crates, const std::vector<ImportStmt>& stmts) {
    RustImports imports{graph, crates, rust_items_below(graph), {}, {}, {}, {}, {}, {}};
    for (const ImportStmt& stmt : stmts) {
        const auto* path = std::get_if<PathImport>(&stmt.target);
        const auto importer = find_module(graph, stmt.from_module);
        if (path == nullptr || !importer) continue;
        Leaf leaf{*importer, split_text(path->path, "::"), path->alias};
        const std::size_t at = imports.leaves.size();
        if (is_glob(leaf)) {
            imports.globs[*importer].push_back(at);
        } else if (const auto local = local_name(leaf)) {
            imports.named[ModuleName{*importer, std::string(*local)}].push_back(at);
        }
        imports.leaves.push_back(std::move(leaf));
    }
    imports.states.assign(imports.leaves.size(), State::Open);
    imports.outcomes.resize(imports.leaves.size());
    return imports;
}

// What each module's imports bind by name: each name's last import that
// binds one.
std::unordered_map<NodeId, UniqueNames> bound_names(const RustImports& imports) {
    std::unordered_map<NodeId, UniqueNames> bound;
    for (const auto& [key, leaves] : imports.named) {
        for (auto at = leaves.rbegin(); at != leaves.rend(); ++at) {
            if (!imports.outcomes[*at].bound) continue;
            note_candidate(bound[key.module], key.name, *imports.outcomes[*at].bound);
            break;
        }
    }
    return bound;
}

// Every item a glob's module offers by name: its own items and what the
// names it imports stand for.
void note_glob_offers(const RustImports& imports, const RustPlace& place,
                      const std::unordered_map<NodeId, UniqueNames>& bound_by_module, UniqueNames& offers) {
    for (const NodeId file : place.files) {
        if (const auto members = imports.graph.module_members.find(file); members != imports.graph.module_members.end()) {
            for (const auto& [name, id] : members->second)
                if (rust_is_item(imports.graph, id)) note_candidate(offers, name, id);
        }
        if (const auto bound = bound_by_module.find(file); bound != bound_by_module.end()) {
            for (const auto& [name, id] : bound->second)
                if (id) note_candidate(offers, name, *id);
        }
    }
}

// What each module with globs knows through them, as one table per set of
// glob sources shared by every module that has that set: `use
// crate::prelude::*;` in n modules costs one table, not n copies of it.
void share_glob_offers(RepoGraph& graph, const RustImports& imports) {
    if (imports.globs.empty()) return;
    const std::unordered_map<NodeId, UniqueNames> bound_by_module = bound_names(imports);
    std::map<std::vector<NodeId>, std::size_t> table_of_sources;
    for (const auto& [importer, globs] : imports.globs) {
        if (stop_polled()) return;
        std::vector<const RustPlace*> places;
        std::vector<NodeId> sources;
        for (std::size_t i = 0; i < globs.size() && i < max_glob_sources; ++i) {
            const auto& reach = imports.outcomes[globs[i]].reached;
            if (!reach || !reach->place) continue;
            places.push_back(&*reach->place);
            sources.insert(sources.end(), reach->place->files.begin(), reach->place->files.end());
        }
        // What the offers hold depends on the set of source files alone.
        std::sort(sources.begin(), sources.end());
        sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
        auto [table, inserted] = table_of_sources.try_emplace(std::move(sources), graph.glob_imports.tables.size());
        if (inserted) {
            UniqueNames offers;
            for (const RustPlace* place : places) note_glob_offers(imports, *place, bound_by_module, offers);
            NameIndex& shared = graph.glob_imports.tables.emplace_back();
            for (auto& [name, target] : offers)
                if (target) shared.emplace(name, *target);
        }
        graph.glob_imports.table_of.emplace(importer, table->second);
    }
}

}  // namespace

void resolve_rust_imports(RepoGraph& graph, const std::vector<RustCrate>& crates, std::vector<ImportStmt> imports) {
    const RustCrateTable table = rust_crate_table(crates);
    RustImports leaves = read_leaves(graph, table, imports);
    resolve_leaves(leaves);
    std::unordered_set<std::pair<NodeId, NodeId>, NodePairHash> linked;
    for (std::size_t at = 0; at < leaves.leaves.size(); ++at) {
        if (stop_polled()) return;
        const Leaf& leaf = leaves.leaves[at];
        const Outcome& outcome = leaves.outcomes[at];
        // A module's import of its own item (use self::Kind::*) links
        // nothing beyond the module.
        if (outcome.edge && enclosing_module(graph.nav, *outcome.edge) != leaf.importer &&
            linked.emplace(leaf.importer, *outcome.edge).second) {
            push_import_edge(graph, leaf.importer, *outcome.edge);
        }
        const auto local = is_glob(leaf) ? std::nullopt : local_name(leaf);
        if (outcome.bound && local) bind_import(graph, leaf.importer, std::string(*local), *outcome.bound);
    }
    share_glob_offers(graph, leaves);
}

RepoGraph link_rust(RepoId repo, std::vector<FileParse> parses, const std::vector<RustCrate>& crates) {
    return link_with_import_pass(repo, std::move(parses),
                                 [&crates](RepoGraph& graph, const LinkLookups&, std::vector<ImportStmt> imports) {
                                     resolve_rust_imports(graph, crates, std::move(imports));
                                 });
}

}  // namespace tarnwick
