#include "linkers/rust_modules.h"

#include <algorithm>

namespace tarnwick {
namespace {

std::vector<NodeId> module_file(const RepoGraph& graph, const std::string& folder) {
    if (auto file = find_module(graph, folder)) return {*file};
    if (auto file = find_module(graph, folder + "::mod")) return {*file};
    return {};
}

// The crate whose folder is the deepest one holding the module, and the
// module's qualified name below that folder.
std::optional<std::size_t> crate_of(const RustCrateTable& table, std::string_view qname, std::string_view& below) {
    for (std::string_view folder = qualified_parent(qname);; folder = qualified_parent(folder)) {
        if (const auto found = table.by_folder.find(folder); found != table.by_folder.end()) {
            below = folder.empty() ? qname : qname.substr(folder.size() + 2);
            return found->second;
        }
        if (folder.empty()) return std::nullopt;
    }
}

bool is_target_folder(std::string_view name) { return name == "tests" || name == "examples" || name == "benches"; }

// The pieces of a file's qualified name from `from` on as module names: a
// trailing mod (of a/mod.rs) names its folder's module.
std::vector<std::string> module_names(const std::vector<std::string_view>& pieces, std::size_t from) {
    std::vector<std::string> names(pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.end());
    if (!names.empty() && names.back() == "mod") names.pop_back();
    return names;
}

// The place of a file below a folder of single-file and folder targets
// (src/bin, tests, examples, benches), `at` the index of that folder among
// the pieces: a file directly in it is a root of its own; a file in a
// subfolder with a main.rs belongs to that subfolder's target; any other
// file is a module of the folder's roots, which are not told apart (a root
// without a file).
RustPosition target_position(const RepoGraph& graph, NodeId module, std::size_t crate, const std::string& folder,
                             const std::vector<std::string_view>& pieces, std::size_t at) {
    if (pieces.size() == at + 2) return RustPosition{crate, RustPlace{{module}, folder}, folder, {}};
    const std::string subfolder = qualified_child(folder, pieces[at + 1]);
    if (auto main = find_module(graph, subfolder + "::main")) {
        RustPosition position{crate, RustPlace{{*main}, subfolder}, subfolder, module_names(pieces, at + 2)};
        if (position.names == std::vector<std::string>{"main"}) position.names.clear();
        return position;
    }
    return RustPosition{crate, RustPlace{{}, folder}, folder, module_names(pieces, at + 1)};
}

// The place of a file of a crate whose layout tells its target; none for
// any other layout.
std::optional<RustPosition> crate_position(const RepoGraph& graph, NodeId module, std::size_t crate,
                                           const std::string& crate_folder,
                                           const std::vector<std::string_view>& pieces) {
    if (pieces.size() == 1 && pieces[0] == "build") {
        return RustPosition{crate, RustPlace{{module}, crate_folder}, crate_folder, {}};
    }
    if (pieces.size() < 2) return std::nullopt;
    const std::string top = qualified_child(crate_folder, pieces[0]);
    if (is_target_folder(pieces[0])) return target_position(graph, module, crate, top, pieces, 0);
    if (pieces[0] != "src") return std::nullopt;
    if (pieces[1] == "bin" && pieces.size() > 2) {
        return target_position(graph, module, crate, qualified_child(top, "bin"), pieces, 1);
    }
    if (pieces.size() == 2 && (pieces[1] == "lib" || pieces[1] == "main")) {
        return RustPosition{crate, RustPlace{{module}, top}, top, {}};
    }
    RustPosition position{crate, RustPlace{{}, top}, top, module_names(pieces, 1)};
    if (position.names.empty()) return std::nullopt;  // src/mod.rs
    for (const char* root : {"::lib", "::main"})
        if (auto file = find_module(graph, top + root)) position.root->files.push_back(*file);
    return position;
}

}  // namespace

RustCrateTable rust_crate_table(const std::vector<RustCrate>& crates) {
    RustCrateTable table;
    for (const RustCrate& crate : crates) {
        RustCrate entry = crate;
        entry.folder = replace_char_with_path_sep(crate.folder, '/');
        if (!table.by_folder.try_emplace(entry.folder, table.crates.size()).second) continue;
        note_candidate(table.by_name, entry.name, table.crates.size());
        table.crates.push_back(std::move(entry));
    }
    return table;
}

std::optional<RustPosition> rust_position(const RepoGraph& graph, const RustCrateTable& crates, NodeId module,
                                          std::string_view qname) {
    std::string_view below = qname;
    const auto crate = crate_of(crates, qname, below);
    const std::string base = crate ? crates.crates[*crate].folder : std::string();
    const std::vector<std::string_view> pieces = split_text(below, "::");
    std::optional<RustPosition> position;
    if (crate) position = crate_position(graph, module, *crate, base, pieces);
    // Any other file's module names run from the crate's folder: its self
    // and super paths are still read through the folders.
    if (!position) position = RustPosition{crate, std::nullopt, base, module_names(pieces, 0)};
    if (position->names.empty() && !position->root) return std::nullopt;
    return position;
}

RustPlace rust_place_at(const RepoGraph& graph, const RustPosition& position, std::size_t depth) {
    if (depth == 0 && position.root) return *position.root;
    std::string folder = position.base;
    for (std::size_t i = 0; i < depth && i < position.names.size(); ++i) folder = qualified_child(folder, position.names[i]);
    std::vector<NodeId> files = module_file(graph, folder);
    return RustPlace{std::move(files), std::move(folder)};
}

std::optional<RustPlace> rust_child_module(const RepoGraph& graph, const RustPlace& place, std::string_view name) {
    std::string folder = qualified_child(place.children, name);
    std::vector<NodeId> files = module_file(graph, folder);
    if (files.empty()) return std::nullopt;
    return RustPlace{std::move(files), std::move(folder)};
}

std::optional<RustPlace> rust_crate_root(const RepoGraph& graph, const RustCrateTable& crates, std::string_view name) {
    const auto found = crates.by_name.find(name);
    if (found == crates.by_name.end() || !found->second) return std::nullopt;
    const std::string src = qualified_child(crates.crates[*found->second].folder, "src");
    const auto lib = find_module(graph, src + "::lib");
    if (!lib) return std::nullopt;
    return RustPlace{{*lib}, src};
}

std::optional<NodeId> single_file(const RustPlace& place) {
    if (place.files.size() != 1) return std::nullopt;
    return place.files.front();
}

bool rust_is_item(const RepoGraph& graph, NodeId member) {
    const auto kind = graph.nav.kinds.find(member);
    return kind == graph.nav.kinds.end() || kind->second != node_kind::METHOD;
}

RustItemsBelow rust_items_below(const RepoGraph& graph) {
    RustItemsBelow items;
    for (const auto& [qname, module] : graph.module_index) {
        const auto members = graph.module_members.find(module);
        if (members == graph.module_members.end()) continue;
        for (const auto& [name, id] : members->second)
            if (rust_is_item(graph, id)) items.by_name[name].emplace_back(qname, id);
    }
    for (auto& [name, list] : items.by_name) std::sort(list.begin(), list.end());
    return items;
}

std::optional<NodeId> rust_item_below(const RustItemsBelow& items, std::string_view folder, std::string_view name) {
    const auto found = items.by_name.find(name);
    if (found == items.by_name.end()) return std::nullopt;
    const auto& list = found->second;
    auto begin = list.begin();
    auto end = list.end();
    if (!folder.empty()) {
        // Qualified names below the folder start with "folder::"; ';'
        // follows ':' in byte order, so "folder:;" bounds them.
        const auto before = [](const auto& entry, const std::string& key) { return entry.first < key; };
        begin = std::lower_bound(list.begin(), list.end(), std::string(folder) + "::", before);
        end = std::lower_bound(begin, list.end(), std::string(folder) + ":;", before);
    }
    if (begin == end) return std::nullopt;
    const NodeId id = begin->second;
    if (std::any_of(begin, end, [&](const auto& entry) { return entry.second != id; })) return std::nullopt;
    return id;
}

}  // namespace tarnwick
