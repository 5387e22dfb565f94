#include "linkers/rust_modules.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "linkers/merge.h"

namespace tarnwick {
namespace {

using namespace fixtures;

// A group whose modules are the given files (qualified names), each with
// an id of its own.
RepoGraph files_of(const std::vector<std::string>& qnames) {
    RepoGraph graph;
    for (const std::string& qname : qnames) {
        const NodeId id = id_of(node_kind::MODULE, qname);
        graph.module_index.emplace(qname, id);
        add_node(graph.nav, id, last_segment(qname), qname, node_kind::MODULE, std::nullopt);
    }
    return graph;
}

// Where each file lies: the files of its target's root, the folder its
// names start below, and its names. Crate app at app/ (Cargo.toml there).
TEST(RustModules, PositionOfAFile) {
    const RepoGraph graph = files_of({"app::src::lib", "app::src::main", "app::src::a::mod", "app::src::a::b",
                                      "app::src::bin::tool", "app::src::bin::big::main", "app::src::bin::big::cli",
                                      "app::src::bin::shared::util", "app::tests::it", "app::tests::common::mod",
                                      "app::build", "app::src::mod", "app::scripts::gen", "loose::x"});
    const RustCrateTable crates = rust_crate_table({{"app", "app", false}});
    struct Case {
        std::string qname;
        std::optional<std::vector<std::string>> root_files;  // none: the layout tells no root
        std::string base;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"app::src::lib", {{"app::src::lib"}}, "app::src", {}},
        {"app::src::main", {{"app::src::main"}}, "app::src", {}},
        // Any other file of src/ belongs to the library or the main binary.
        {"app::src::a::mod", {{"app::src::lib", "app::src::main"}}, "app::src", {"a"}},
        {"app::src::a::b", {{"app::src::lib", "app::src::main"}}, "app::src", {"a", "b"}},
        {"app::src::bin::tool", {{"app::src::bin::tool"}}, "app::src::bin", {}},
        {"app::src::bin::big::main", {{"app::src::bin::big::main"}}, "app::src::bin::big", {}},
        {"app::src::bin::big::cli", {{"app::src::bin::big::main"}}, "app::src::bin::big", {"cli"}},
        // A module of src/bin's roots, which are not told apart.
        {"app::src::bin::shared::util", {{}}, "app::src::bin", {"shared", "util"}},
        {"app::tests::it", {{"app::tests::it"}}, "app::tests", {}},
        {"app::tests::common::mod", {{}}, "app::tests", {"common"}},
        {"app::build", {{"app::build"}}, "app", {}},
        // Other layouts: names from the crate's folder (or the repository
        // root), no root.
        {"app::src::mod", std::nullopt, "app", {"src"}},
        {"app::scripts::gen", std::nullopt, "app", {"scripts", "gen"}},
        {"loose::x", std::nullopt, "", {"loose", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qname);
        const auto position = rust_position(graph, crates, graph.module_index.at(c.qname), c.qname);
        ASSERT_TRUE(position.has_value());
        ASSERT_EQ(position->root.has_value(), c.root_files.has_value());
        if (position->root) {
            std::vector<std::string> root_files;
            for (const NodeId file : position->root->files) root_files.push_back(graph.nav.qnames.at(file));
            EXPECT_EQ(root_files, *c.root_files);
            EXPECT_EQ(position->root->children, c.base);
        }
        EXPECT_EQ(position->base, c.base);
        EXPECT_EQ(position->names, c.names);
    }
}

// The one item of a name below a folder: the range of one folder never
// takes in a sibling folder that shares its prefix (a vs ab), and two items
// of the name below it are none.
TEST(RustModules, ItemBelowAFolder) {
    Group group;
    for (const char* file : {"c::src::a::x", "c::src::ab::y", "c::src::a::deep::z", "c::src::b"}) group.file(file);
    group.member("c::src::a::x::Item");
    group.member("c::src::ab::y::Other");
    group.member("c::src::a::deep::z::Deep");
    group.member("c::src::b::Deep");
    MergeResult merged = merge_file_parses(group.parses, kRepo);
    build_scope_indexes(merged.graph);
    const RustItemsBelow items = rust_items_below(merged.graph);
    struct Case {
        std::string folder, name;
        std::optional<std::string> item;
    };
    const Case cases[] = {
        {"c::src::a", "Item", "c::src::a::x::Item"},
        {"c::src::a", "Other", std::nullopt},
        {"c::src::ab", "Other", "c::src::ab::y::Other"},
        {"c::src::a", "Deep", "c::src::a::deep::z::Deep"},
        {"c::src", "Deep", std::nullopt},
        {"c::src::b", "Deep", std::nullopt},
        {"", "Item", "c::src::a::x::Item"},
        {"c::src::a", "Missing", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = rust_item_below(items, c.folder, c.name);
        EXPECT_EQ(found, c.item ? std::optional<NodeId>(group.id(*c.item)) : std::nullopt) << c.folder << " " << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
