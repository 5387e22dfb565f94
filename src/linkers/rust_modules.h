// The module tree a Rust path walks, read from the files of a language
// group and the crates of the repository: where a file lies (its crate, the
// root of its target, its module names), the module a number of those names
// reaches, a module's child modules, a crate's library root, and the items
// lying anywhere below a module. A module's qualified name is its file path
// with "::" for '/' (tokio::src::runtime::mod).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linkers/generic_linker.h"
#include "linkers/rust_linker.h"

namespace tarnwick {

// The crates by the qualified name of their folder and by name.
struct RustCrateTable {
    std::vector<RustCrate> crates;  // folders as qualified names
    std::unordered_map<std::string, std::size_t, NameHash, NameEqual> by_folder;
    // Name -> the one crate of that name; none when two crates share it.
    std::unordered_map<std::string, std::optional<std::size_t>, NameHash, NameEqual> by_name;
};

RustCrateTable rust_crate_table(const std::vector<RustCrate>& crates);

// A module as a path reaches it: its files (none for a folder no file
// declares; two for the root of src/ in a crate with lib.rs and main.rs,
// looked in that order) and the folder its child modules lie in.
struct RustPlace {
    std::vector<NodeId> files;
    std::string children;
    bool operator==(const RustPlace&) const = default;
};

// Where a file lies: the crate whose folder is the deepest one holding it;
// the root of its target when the crate's layout tells it (src/ for the
// library and the main binary, src/bin/x.rs or src/bin/x/main.rs, tests/,
// examples/ and benches/ the same way, build.rs alone); and its module
// names below `base`, the root's folder (else the crate's folder, else the
// repository root): src/a/b.rs and src/a/b/mod.rs are a, b.
struct RustPosition {
    std::optional<std::size_t> crate;
    std::optional<RustPlace> root;
    std::string base;
    std::vector<std::string> names;
};

// None for a file that names no module (src/mod.rs, a file at the crate's
// folder other than build.rs).
std::optional<RustPosition> rust_position(const RepoGraph& graph, const RustCrateTable& crates, NodeId module,
                                          std::string_view qname);

// The module the first `depth` names of the position reach (its root for
// none, where known).
RustPlace rust_place_at(const RepoGraph& graph, const RustPosition& position, std::size_t depth);

// The child module of that name: name.rs, else name/mod.rs, in the place's
// folder.
std::optional<RustPlace> rust_child_module(const RepoGraph& graph, const RustPlace& place, std::string_view name);

// The library root (src/lib.rs) of the one crate of that name.
std::optional<RustPlace> rust_crate_root(const RepoGraph& graph, const RustCrateTable& crates, std::string_view name);

// The one file of a place, where it has one.
std::optional<NodeId> single_file(const RustPlace& place);

// Whether a module member is an item a path may name: any but a method.
bool rust_is_item(const RepoGraph& graph, NodeId member);

// Items by name, each with the qualified name of its module, sorted: the
// items of one name lying below one folder are one range.
struct RustItemsBelow {
    std::unordered_map<std::string, std::vector<std::pair<std::string_view, NodeId>>, NameHash, NameEqual> by_name;
};

RustItemsBelow rust_items_below(const RepoGraph& graph);

// The one item of that name in the modules below the folder; none when
// there is none or several.
std::optional<NodeId> rust_item_below(const RustItemsBelow& items, std::string_view folder, std::string_view name);

}  // namespace tarnwick
