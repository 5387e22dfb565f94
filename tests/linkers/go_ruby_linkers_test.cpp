/*
 * Table tests for the Go and Ruby import linkers, plus one check of how calls and references
 * resolve after linking. Each import case goes through check_import_case, which builds one file
 * per listed module, gives the first file's parse the case's import statements, runs a linker, and
 * compares the IMPORTS edges and the importer's bindings. The link_go wrappers each fix a module
 * path and a map from folder to go.mod module path. That lets the same kind of table run against a
 * rooted module, a repository without go.mod, and nested modules with and without a root module.
 */
#include "linkers/go_ruby_linkers.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "import_pass_fixture.h"

namespace tarnwick {
namespace {

using namespace fixtures;

// Rooted module: the repository root folder "" maps to example.com/m, so an import the parser
// stored as "::internal::diag" is looked up among this repository's own folders.
RepoGraph link_go_module(RepoId repo, std::vector<FileParse> parses) {
    return link_go(repo, std::move(parses), "example.com/m", {{"", "example.com/m"}});
}
// No module path and no folder map, so every import goes through the tail-of-path rule checked in
// ImportsWithoutGoModBindByTheTailOfTheirPath.
RepoGraph link_go_path(RepoId repo, std::vector<FileParse> parses) { return link_go(repo, std::move(parses), "", {}); }
// go.mod only in services/shop (`module shop`), and no module line in tools/.
RepoGraph link_go_nested(RepoId repo, std::vector<FileParse> parses) {
    // An empty module path for tools stands for a go.mod without a module line, so files under
    // tools claim no import path at all.
    return link_go(repo, std::move(parses), "", {{"services/shop", "shop"}, {"tools", ""}});
}
// The same below a root go.mod of example.com/root.
RepoGraph link_go_nested_in_root(RepoId repo, std::vector<FileParse> parses) {
    // Root folder "" maps to example.com/root beside the shop module, so a file's nearest go.mod
    // decides which of the two module paths it can import under.
    return link_go(repo, std::move(parses), "example.com/root",
                   {{"", "example.com/root"}, {"services/shop", "shop"}});
}

// A repository with go.mod: its parser roots the imports of its own packages
// ("::internal::diag"); every other import lies outside it.
TEST(GoLinker, ImportsWithGoModBindToTheirPackageDirectory) {
    // In the third case both report and errors live in internal::diag and neither is named diag;
    // errors is expected although report is listed first, so the choice goes by file name rather
    // than by input order. The copy under tools::x::testdata is never taken.
    const ImportCase cases[] = {
        {"standard and outside packages named like root files: no edges",
         {"api::handler", "errors", "context", "path", "lib::path::path"}, {},
         {module_import("api::handler", "errors"), module_import("api::handler", "context"),
          module_import("api::handler", "fmt"), module_import("api::handler", "github.com::other::lib::path")},
         {}, {}},
        {"a package of the module: the file named after its directory",
         {"api::handler", "internal::diag::diag", "internal::diag::format"}, {},
         {module_import("api::handler", "::internal::diag")}, {"internal::diag::diag"},
         {{"diag", "internal::diag::diag"}}},
        {"no file named after the directory: the first file name, never a copy elsewhere",
         {"api::handler", "tools::x::testdata::internal::diag::diag", "internal::diag::report",
          "internal::diag::errors"},
         {}, {module_import("api::handler", "::internal::diag")}, {"internal::diag::errors"},
         {{"diag", "internal::diag::errors"}}},
        {"a file of the parent directory is no package of that path", {"api::handler", "internal::diag"}, {},
         {module_import("api::handler", "::internal::diag")}, {}, {}},
        {"test files are never chosen", {"api::handler", "util::util_test", "util::strings", "only::only_test"},
         {}, {module_import("api::handler", "::util"), module_import("api::handler", "::only")},
         {"util::strings"}, {{"util", "util::strings"}}},
        {"a package of the module named like a standard one", {"api::handler", "errors::errors"}, {},
         {module_import("api::handler", "errors"), module_import("api::handler", "::errors")}, {"errors::errors"},
         {{"errors", "errors::errors"}}},
        {"the alias is bound instead", {"cmd::main", "internal::util::util"}, {},
         {module_import("cmd::main", "::internal::util", "u")}, {"internal::util::util"},
         {{"u", "internal::util::util"}}},
        {"symbol imports are ignored", {"cmd::main", "app::db::db"}, {"app::db::db::Open"},
         {symbol_import("cmd::main", "::app::db", "Open"), symbol_import("cmd::main", "", "::app::db")}, {}, {}},
        {"importer that is no module", {"app::db::db"}, {}, {module_import("cmd::main", "::app::db")}, {}, {}},
    };
    // The importer is the from_module of the first import; here that is always the first listed
    // module, whose parse holds the imports.
    for (const ImportCase& c : cases) check_import_case(link_go_module, c);
}

// Without go.mod nothing is rooted: the repository may be checked out under
// its import path, so a path naming a host binds by its longest tail that is
// a package directory.
TEST(GoLinker, ImportsWithoutGoModBindByTheTailOfTheirPath) {
    // In the second case, golang.org::x::net::http2 is tried by shrinking tails. x::net::http2 is
    // no directory, but net::http2 is, and it holds http2.go's module. So it binds to
    // net::http2::http2, not to the shorter tail's http2::frame.
    const ImportCase cases[] = {
        {"standard library: no edge even beside a package of that name",
         {"api::handler", "errors", "path::path"}, {},
         {module_import("api::handler", "errors"), module_import("api::handler", "path")}, {}, {}},
        {"the longest tail that is a package directory",
         {"api::handler", "net::http2::http2", "http2::frame"}, {},
         {module_import("api::handler", "golang.org::x::net::http2")}, {"net::http2::http2"},
         {{"http2", "net::http2::http2"}}},
        {"a tail that is no package directory", {"api::handler", "net::http2::http2"}, {},
         {module_import("api::handler", "github.com::other::http3")}, {}, {}},
        {"the whole path, host included, is never taken for a directory",
         {"api::handler", "example.com::x::x"}, {}, {module_import("api::handler", "example.com::x")}, {}, {}},
    };
    // The same helper checks each case; an expected-empty binding list also requires
    // imported_names to be empty.
    for (const ImportCase& c : cases) check_import_case(link_go_path, c);
}

// Each file belongs to the go.mod nearest above it; an import under that
// module's path binds into the module's folders, a first element without a
// dot included. The parser gave the paths as stored: a root-module path
// rooted at "::", any other with "::" for '/'.
TEST(GoLinker, ImportsBindIntoTheModuleOfTheNearestGoMod) {
    // The root-level module shop::internal::cart::cart is a decoy whose qualified name equals the
    // import path. The nested-module cases expect the import to land under services::shop instead.
    const std::vector<std::string> shop = {"services::shop::cmd::main", "services::shop::internal::cart::cart",
                                           "services::shop::shop", "tools::gen", "pkg::x::x", "shop::internal::cart::cart"};
    // The first case's import path shop::internal::cart starts with shop, the module path of the
    // go.mod in services/shop, so it is rewritten into that folder even though shop has no dot.
    const ImportCase nested[] = {
        {"a module below the root claims its path, though its first element has no dot", shop, {},
         {module_import("services::shop::cmd::main", "shop::internal::cart")}, {"services::shop::internal::cart::cart"},
         {{"cart", "services::shop::internal::cart::cart"}}},
        {"the module's own root package", shop, {}, {module_import("services::shop::cmd::main", "shop", "s")},
         {"services::shop::shop"}, {{"s", "services::shop::shop"}}},
        {"a path the module does not claim, first element without a dot: standard", shop, {},
         {module_import("services::shop::cmd::main", "shopx::y"), module_import("services::shop::cmd::main", "fmt")},
         {}, {}},
        {"a file under no claiming go.mod: the path is standard", shop, {},
         {module_import("tools::gen", "shop::internal::cart")}, {}, {}},
    };
    // The fourth case imports from tools::gen, which is not the parse holding the imports. No edge
    // is expected there either, since tools' go.mod claims no path.
    for (const ImportCase& c : nested) check_import_case(link_go_nested, c);
    // The root go.mod does not change which files belong to shop. tools::gen, now under the root
    // module, still cannot reach shop's packages, while ::pkg::x still resolves from inside shop.
    const ImportCase in_root[] = {
        {"the nested module claims its path under a root go.mod too", shop, {},
         {module_import("services::shop::cmd::main", "shop::internal::cart")}, {"services::shop::internal::cart::cart"},
         {{"cart", "services::shop::internal::cart::cart"}}},
        {"a root file: the root module does not claim it", shop, {}, {module_import("tools::gen", "shop::internal::cart")},
         {}, {}},
        {"a root-module path from the nested module binds as before", shop, {},
         {module_import("services::shop::cmd::main", "::pkg::x")}, {"pkg::x::x"}, {{"x", "pkg::x::x"}}},
    };
    // These cases use the wrapper that also maps the root folder, so each file falls under one of
    // two module paths.
    for (const ImportCase& c : in_root) check_import_case(link_go_nested_in_root, c);
}

// Ruby import paths map '/' to "::" and must then name a module exactly. A path whose last segment
// matches some other module's name binds nothing, and a dot stays part of the name.
TEST(RubyLinker, ImportPassTable) {
    const ImportCase cases[] = {
        {"slashes become path separators", {"app::main", "a::b"}, {},
         {module_import("app::main", "a/b")}, {"a::b"}, {{"b", "a::b"}}},
        {"alias", {"app::main", "a::b"}, {}, {module_import("app::main", "a/b", "AB")}, {"a::b"},
         {{"AB", "a::b"}}},
        {"no fallback by last segment", {"app::main", "x::b"}, {},
         {module_import("app::main", "a/b")}, {}, {}},
        {"dots are not replaced", {"app::main", "a::b", "a.b"}, {},
         {module_import("app::main", "a.b")}, {"a.b"}, {{"a.b", "a.b"}}},
        {"symbol imports are ignored", {"app::main", "a::b"}, {"a::b::c"},
         {symbol_import("app::main", "a/b", "c")}, {}, {}},
    };
    for (const ImportCase& c : cases) check_import_case(link_ruby, c);
}

// Each row gives a linker, the qualified name of the module holding helper, and the import path
// that reaches that module in that language. Both linkers must then produce identical edges and
// leftover calls.
TEST(GoRubyLinkers, CallsAndReferencesUseTheSharedPasses) {
    struct Row {
        Linker linker;
        std::string util_module, import_path;
    };
    // Go imports the package folder ::lib::util and lands on the file named after it; Ruby imports
    // lib/util and lands on lib::util directly.
    const Row rows[] = {{link_go_module, "lib::util::util", "::lib::util"}, {link_ruby, "lib::util", "lib/util"}};
    for (const Row& row : rows) {
        Group g;
        const NodeId main = g.file("app::main");
        const NodeId run = g.member("app::main::run");
        g.file(row.util_module);
        const NodeId helper = g.member(row.util_module + "::helper");
        g.parses[0].imports = {module_import("app::main", row.import_path)};
        // util.helper resolves through the binding named util, which the import creates, giving a
        // CALLS edge run to helper. gone names nothing, so it must stay in unresolved_calls.
        g.parses[0].calls = {{run, AttributeCall{"util", "helper"}}, {run, BareCall{"gone"}}};
        // An unresolved bare name run, seen from within main, resolves to the run member itself,
        // which yields the USES edge from run to run.
        g.parses[0].unresolved = {UnresolvedRef{run, main, BareCall{"run"}, edge_category::USES}};
        const RepoGraph graph = row.linker(kRepo, g.parses);
        // Edge order is part of the check: import edges first, then calls, then resolved
        // references.
        EXPECT_EQ(graph.edges, (std::vector<Edge>{strong(main, g.id(row.util_module), edge_category::IMPORTS),
                                                  strong(run, helper, edge_category::CALLS),
                                                  strong(run, run, edge_category::USES)}));
        EXPECT_EQ(expand_unlinked_calls(graph.unresolved_calls), (std::vector<Call>{{run, BareCall{"gone"}}}));
    }
}

}  // namespace
}  // namespace tarnwick
