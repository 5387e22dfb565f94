// Rust parses of small Cargo workspaces through the Rust linker: each `use`
// binds to what its path names, read from the importing file's place in its
// crate, or to nothing. Every table row gives a whole workspace and the
// IMPORTS edges expected of it, whole; the rows that the old last-name
// match got wrong stand beside the forms that must keep binding.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/language.h"
#include "linkers/rust_linker.h"
#include "rust_test_support.h"
#include "support/scaling.h"

namespace tarnwick::rust_test {
namespace {

struct SourceFile {
    std::string path;
    std::string source;
};

using Pairs = std::set<std::pair<std::string, std::string>>;
using Bindings = std::set<std::tuple<std::string, std::string, std::string>>;

struct Workspace {
    std::string label;
    std::vector<SourceFile> files;
    Pairs imports;  // (importer, target) qualified names, the whole set
    Bindings bindings = {};  // (importer, local name, target); checked when given
    Pairs calls = {};        // (caller, callee); checked when given
};

// Two crates: app (folder app/) and shop-core (folder core/), both 2018.
const std::vector<RustCrate> crates = {{"app", "app", false}, {"core", "shop_core", false}};

RepoGraph link_workspace(const std::vector<SourceFile>& files, const std::vector<RustCrate>& with_crates) {
    std::vector<FileParse> parses;
    for (const SourceFile& file : files) {
        auto parsed = parse_rust(SharedText(file.source), file.path, module_path_for(file.path), kRepo);
        EXPECT_TRUE(parsed.ok()) << file.path;
        if (parsed.ok()) parses.push_back(std::move(parsed).value());
    }
    return link_rust(kRepo, std::move(parses), with_crates);
}

std::string qname_of(const RepoGraph& graph, NodeId id) {
    const auto qname = graph.nav.qnames.find(id);
    return qname == graph.nav.qnames.end() ? "?" : qname->second;
}

Pairs edges_of(const RepoGraph& graph, EdgeCategory category) {
    Pairs pairs;
    for (const Edge& edge : graph.edges)
        if (edge.category == category) pairs.emplace(qname_of(graph, edge.from), qname_of(graph, edge.to));
    return pairs;
}

std::size_t import_edge_count(const RepoGraph& graph) {
    return static_cast<std::size_t>(std::count_if(graph.edges.begin(), graph.edges.end(), [](const Edge& edge) {
        return edge.category == edge_category::IMPORTS;
    }));
}

Bindings bindings_of(const RepoGraph& graph) {
    Bindings bindings;
    for (const auto& [module, names] : graph.imported_names)
        for (const auto& [local, target] : names) bindings.emplace(qname_of(graph, module), local, qname_of(graph, target));
    return bindings;
}

void check(const Workspace& w, const std::vector<RustCrate>& with_crates = crates) {
    SCOPED_TRACE(w.label);
    const RepoGraph graph = link_workspace(w.files, with_crates);
    EXPECT_EQ(edges_of(graph, edge_category::IMPORTS), w.imports);
    // One edge per importer and target, never one to the importer itself.
    EXPECT_EQ(import_edge_count(graph), w.imports.size());
    if (!w.bindings.empty()) { EXPECT_EQ(bindings_of(graph), w.bindings); }
    if (!w.calls.empty()) { EXPECT_EQ(edges_of(graph, edge_category::CALLS), w.calls); }
}

TEST(RustLinking, CratePathsStartAtTheImportersCrateRoot) {
    const Workspace cases[] = {
        {"an item of another crate with that last name is never the target",
         {{"app/src/lib.rs", "mod api;\n"},
          {"app/src/api.rs", "use crate::models::User;\n"},
          {"app/src/models.rs", "pub struct User;\n"},
          {"core/src/lib.rs", "pub mod models;\n"},
          {"core/src/models.rs", "pub struct User;\npub struct Order;\n"}},
         {{"app::src::api", "app::src::models::User"}}},
        {"a module the crate lacks is declared in its root, never found elsewhere",
         {{"app/src/lib.rs", "mod api;\n"},
          {"app/src/api.rs", "use crate::db::Pool;\n"},
          {"core/src/db.rs", "pub struct Pool;\n"}},
         {{"app::src::api", "app::src::lib"}}},
        {"a module binds to its file, a nested one through a/b/mod.rs",
         {{"app/src/lib.rs", "mod api;\n"},
          {"app/src/api.rs", "use crate::config;\nuse crate::a::b::C;\n"},
          {"app/src/config.rs", "pub fn load() {}\n"},
          {"app/src/a/mod.rs", "pub mod b;\n"},
          {"app/src/a/b/mod.rs", "pub struct C;\n"}},
         {{"app::src::api", "app::src::config"}, {"app::src::api", "app::src::a::b::mod::C"}},
         {{"app::src::api", "config", "app::src::config"}, {"app::src::api", "C", "app::src::a::b::mod::C"}}},
        {"a binary under src/bin has its own root",
         {{"app/src/lib.rs", "pub struct Shared;\n"},
          {"app/src/bin/tool/main.rs", "mod cli;\nuse crate::cli::Args;\nuse app::Shared;\n"},
          {"app/src/bin/tool/cli.rs", "pub struct Args;\n"},
          {"app/src/cli.rs", "pub struct Args;\n"}},
         {{"app::src::bin::tool::main", "app::src::bin::tool::cli::Args"},
          {"app::src::bin::tool::main", "app::src::lib::Shared"}}},
    };
    for (const Workspace& w : cases) check(w);
}

TEST(RustLinking, SelfAndSuperAreReadFromTheImportingModule) {
    const Workspace cases[] = {
        {"super::super climbs two modules, not one",
         {{"app/src/api/v1/users.rs", "use super::super::auth::Token;\n"},
          {"app/src/api/mod.rs", "pub mod auth;\npub mod v1;\n"},
          {"app/src/api/auth.rs", "pub struct Token;\n"},
          {"app/src/api/v1/mod.rs", "pub mod auth;\npub mod users;\n"},
          {"app/src/api/v1/auth.rs", "pub struct Token;\n"}},
         {{"app::src::api::v1::users", "app::src::api::auth::Token"}}},
        {"super of a mod.rs is its folder's parent; self is the module",
         {{"app/src/lib.rs", "pub mod api;\npub mod handlers;\n"},
          {"app/src/api/mod.rs", "use super::handlers::list;\nuse self::inner::Page;\nmod inner;\n"},
          {"app/src/api/inner.rs", "pub struct Page;\n"},
          {"app/src/handlers.rs", "pub fn list() {}\n"}},
         {{"app::src::api::mod", "app::src::handlers::list"}, {"app::src::api::mod", "app::src::api::inner::Page"}}},
        {"the crate root has no super",
         {{"app/src/lib.rs", "use super::Thing;\n"}, {"app/src/thing.rs", "pub struct Thing;\n"}}, {}},
        {"a module's import of its own item adds no edge",
         {{"app/src/lib.rs", "use self::Kind::*;\nuse crate::Kind;\npub enum Kind { A }\n"}}, {}},
    };
    for (const Workspace& w : cases) check(w);
}

TEST(RustLinking, OtherCratesBindOnlyWhenTheRepositoryHoldsThem) {
    const Workspace cases[] = {
        {"a crate the repository lacks binds nothing, whatever it names",
         {{"app/src/lib.rs", "use other_lib::model::Item;\nuse serde::Serialize;\n"},
          {"core/src/lib.rs", "pub mod model;\n"},
          {"core/src/model.rs", "pub struct Item;\npub trait Serialize {}\n"}},
         {}},
        {"a sibling crate of the workspace, by its Cargo name, '-' read as '_'",
         {{"app/src/lib.rs", "use shop_core::model::Item;\nuse ::shop_core::model;\n"},
          {"core/src/lib.rs", "pub mod model;\n"},
          {"core/src/model.rs", "pub struct Item;\n"}},
         {{"app::src::lib", "core::src::model::Item"}, {"app::src::lib", "core::src::model"}}},
        {"std, core and alloc are outside the repository, however it names its modules",
         {{"app/src/lib.rs", "mod collections;\nuse std::collections::HashMap;\nuse core::fmt;\nuse alloc::vec::Vec;\n"},
          {"app/src/collections.rs", "pub struct HashMap;\n"},
          {"app/src/fmt.rs", "pub fn write() {}\n"},
          {"app/src/vec.rs", "pub struct Vec;\n"}},
         {}},
        {"a 2018 path may start at a module of the importer",
         {{"app/src/main.rs", "mod config;\nuse config::Settings;\n"}, {"app/src/config.rs", "pub struct Settings;\n"}},
         {{"app::src::main", "app::src::config::Settings"}}},
    };
    for (const Workspace& w : cases) check(w);
}

TEST(RustLinking, GroupsGlobsAndAliasesFollowTheSameRulePerLeaf) {
    const Workspace cases[] = {
        {"a group, nested, with an alias and self",
         {{"app/src/lib.rs", "pub mod models;\npub mod config;\n"},
          {"app/src/api.rs", "use crate::{config::{self, Mode}, models::{User, Post as P}};\n"},
          {"app/src/config.rs", "pub enum Mode { Dev }\n"},
          {"app/src/models.rs", "pub struct User;\npub struct Post;\n"}},
         {{"app::src::api", "app::src::config"},
          {"app::src::api", "app::src::config::Mode"},
          {"app::src::api", "app::src::models::User"},
          {"app::src::api", "app::src::models::Post"}},
         {{"app::src::api", "config", "app::src::config"},
          {"app::src::api", "Mode", "app::src::config::Mode"},
          {"app::src::api", "User", "app::src::models::User"},
          {"app::src::api", "P", "app::src::models::Post"}}},
        {"a glob links its module and offers its items to calls; the importer's own item comes first",
         {{"app/src/api.rs", "use crate::util::*;\nfn run() { helper(); other(); }\nfn other() {}\n"},
          {"app/src/util.rs", "pub fn helper() {}\npub fn other() {}\n"}},
         {{"app::src::api", "app::src::util"}},
         {},
         {{"app::src::api::run", "app::src::util::helper"}, {"app::src::api::run", "app::src::api::other"}}},
        {"an alias is the local name; `as _` links but binds nothing",
         {{"app/src/api.rs", "use crate::util::helper as h;\nuse crate::util::Marker as _;\nfn run() { h(); }\n"},
          {"app/src/util.rs", "pub fn helper() {}\npub trait Marker {}\n"}},
         {{"app::src::api", "app::src::util::helper"}, {"app::src::api", "app::src::util::Marker"}},
         {{"app::src::api", "h", "app::src::util::helper"}},
         {{"app::src::api::run", "app::src::util::helper"}}},
    };
    for (const Workspace& w : cases) check(w);
}

// A name a glob offers reaches calls as the same name imported explicitly
// does, and gives way where the explicit forms do: to the importer's own
// item, to its own `use` of the name, and to nothing where two globs offer
// two items under it. The offers are looked up through the glob, never
// copied into the importer's bindings.
TEST(RustLinking, AGlobOffersWhatAnExplicitUseBinds) {
    const SourceFile util{"app/src/util.rs", "pub fn helper() {}\npub fn other() {}\npub fn api() {}\n"};
    const SourceFile extra{"app/src/extra.rs", "pub fn helper() {}\npub fn other() {}\n"};
    const Workspace cases[] = {
        {"an explicit use",
         {{"app/src/api.rs", "use crate::util::helper;\nfn run() { helper(); }\n"}, util},
         {{"app::src::api", "app::src::util::helper"}},
         {{"app::src::api", "helper", "app::src::util::helper"}},
         {{"app::src::api::run", "app::src::util::helper"}}},
        {"a glob: the same call",
         {{"app/src/api.rs", "use crate::util::*;\nfn run() { helper(); }\n"}, util},
         {{"app::src::api", "app::src::util"}},
         {},
         {{"app::src::api::run", "app::src::util::helper"}}},
        {"an own use of the name comes before the glob's",
         {{"app/src/api.rs", "use crate::util::*;\nuse crate::extra::helper;\nfn run() { helper(); other(); }\n"},
          util, extra},
         {{"app::src::api", "app::src::util"}, {"app::src::api", "app::src::extra::helper"}},
         {},
         {{"app::src::api::run", "app::src::extra::helper"}, {"app::src::api::run", "app::src::util::other"}}},
        {"two globs offering two items of one name: neither; a name one glob offers: that one",
         {{"app/src/api.rs", "use crate::util::*;\nuse crate::extra::*;\nfn run() { helper(); api(); other(); }\n"},
          util, extra},
         {{"app::src::api", "app::src::util"}, {"app::src::api", "app::src::extra"}},
         {},
         {{"app::src::api::run", "app::src::util::api"}}},
    };
    for (const Workspace& w : cases) check(w);
}

// n modules each importing a prelude of n functions with a glob: the links
// grow with n, and no module holds its own copy of the prelude's names.
TEST(RustLinking, GlobImportsCostWhatTheirInputCosts) {
    const auto workspace = [](std::size_t modules) {
        std::vector<SourceFile> files;
        std::string prelude;
        for (std::size_t i = 0; i < modules; ++i) prelude += "pub fn f" + std::to_string(i) + "() {}\n";
        files.push_back({"app/src/prelude.rs", prelude});
        for (std::size_t i = 0; i < modules; ++i) {
            files.push_back({"app/src/m" + std::to_string(i) + ".rs",
                             "use crate::prelude::*;\nfn run() { f" + std::to_string(i) + "(); }\n"});
        }
        std::vector<FileParse> parses;
        for (const SourceFile& file : files) {
            auto parsed = parse_rust(SharedText(file.source), file.path, module_path_for(file.path), kRepo);
            if (parsed.ok()) parses.push_back(std::move(parsed).value());
        }
        return parses;
    };
    const auto link = [](std::vector<FileParse> parses) { return link_rust(kRepo, std::move(parses), crates); };
    const RepoGraph graph = link(workspace(300));
    EXPECT_EQ(edges_of(graph, edge_category::CALLS).size(), 300u);
    EXPECT_TRUE(graph.imported_names.empty());

    const std::vector<FileParse> small = workspace(1000), large = workspace(4000);
    const double ratio = testing_support::growth(0, 1, [&](std::size_t which) {
        const RepoGraph linked = link(which == 0 ? small : large);
        ASSERT_EQ(edges_of(linked, edge_category::CALLS).size(), which == 0 ? 1000u : 4000u);
    });
    EXPECT_LT(ratio, 9.0);
}

TEST(RustLinking, ReExportsAreFollowed) {
    const Workspace cases[] = {
        {"a re-export leads to the item; a function and a module of one name bind the function",
         {{"app/src/lib.rs", "mod error;\npub mod scope;\npub use error::Error;\npub use self::scope::scope;\n"},
          {"app/src/error.rs", "pub struct Error;\n"},
          {"app/src/scope.rs", "pub fn scope() {}\n"},
          {"app/src/api.rs", "use crate::{scope, Error};\nfn run() { scope(); }\n"}},
         {{"app::src::lib", "app::src::error::Error"},
          {"app::src::lib", "app::src::scope::scope"},
          {"app::src::api", "app::src::error::Error"},
          {"app::src::api", "app::src::scope::scope"}},
         {},
         {{"app::src::api::run", "app::src::scope::scope"}}},
        {"a re-export hidden in a macro: the one item of that name below the module",
         {{"app/src/runtime/mod.rs", "mod builder;\ncfg_rt! { pub use builder::Builder; }\n"},
          {"app/src/runtime/builder.rs", "pub struct Builder;\n"},
          {"app/src/api.rs", "use crate::runtime::Builder;\n"}},
         {{"app::src::api", "app::src::runtime::builder::Builder"}}},
        {"a cycle of re-exports reaches nothing and ends",
         {{"app/src/a.rs", "pub use crate::b::X;\n"},
          {"app/src/b.rs", "pub use crate::a::X;\n"},
          {"app/src/c.rs", "use crate::a::X;\n"}},
         {{"app::src::a", "app::src::b"}, {"app::src::b", "app::src::a"}, {"app::src::c", "app::src::a"}}},
        {"#[cfg] alternatives: the one that reaches the repository",
         {{"app/src/lib.rs",
           "mod types;\n#[cfg(windows)]\npub use types::Handle;\n#[cfg(unix)]\npub use std::os::fd::Handle;\n"},
          {"app/src/types.rs", "pub struct Handle;\n"},
          {"app/src/api.rs", "use crate::Handle;\n"}},
         {{"app::src::lib", "app::src::types::Handle"}, {"app::src::api", "app::src::types::Handle"}}},
    };
    for (const Workspace& w : cases) check(w);
}

TEST(RustLinking, TargetsAndEditions) {
    const Workspace targets[] = {
        {"a test crate uses the library by its name and its own modules by theirs",
         {{"app/src/lib.rs", "pub mod models;\n"},
          {"app/src/models.rs", "pub struct User;\n"},
          {"app/tests/it.rs", "mod common;\nuse app::models::User;\nuse common::setup;\n"},
          {"app/tests/common/mod.rs", "pub fn setup() {}\n"}},
         {{"app::tests::it", "app::src::models::User"},
          {"app::tests::it", "app::tests::common::mod::setup"}}},
    };
    for (const Workspace& w : targets) check(w);
    // A 2015 crate reads a plain first name from its root, wherever the
    // importer lies; a 2018 crate reads it as a crate the repository lacks.
    const SourceFile files[] = {{"winapi/src/um/debugapi.rs", "use shared::minwindef::DWORD;\n"},
                                {"winapi/src/shared/minwindef.rs", "pub struct DWORD;\n"},
                                {"winapi/src/shared/mod.rs", "pub mod minwindef;\n"}};
    const Workspace edition_2015{"2015", {std::begin(files), std::end(files)},
                                 {{"winapi::src::um::debugapi", "winapi::src::shared::minwindef::DWORD"}}};
    check(edition_2015, {{"winapi", "winapi", true}});
    const Workspace edition_2018{"2018", {std::begin(files), std::end(files)}, {}};
    check(edition_2018, {{"winapi", "winapi", false}});
}

}  // namespace
}  // namespace tarnwick::rust_test
