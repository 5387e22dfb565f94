#include "linkers/go_ruby_linkers.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "import_pass_fixture.h"

namespace tarnwick {
namespace {

using namespace fixtures;

TEST(GoLinker, ImportPassTable) {
    const ImportCase cases[] = {
        {"path as stored names a module", {"cmd::main", "app::db"}, {},
         {module_import("cmd::main", "app::db")}, {"app::db"}, {{"db", "app::db"}}},
        {"no character is replaced", {"cmd::main", "app::db"}, {},
         {module_import("cmd::main", "app.db")}, {}, {}},
        {"one module with the last segment", {"cmd::main", "internal::util"}, {},
         {module_import("cmd::main", "ext::svc::util")}, {"internal::util"},
         {{"util", "internal::util"}}},
        {"the alias is bound instead", {"cmd::main", "internal::util"}, {},
         {module_import("cmd::main", "ext::svc::util", "u")}, {"internal::util"},
         {{"u", "internal::util"}}},
        {"two modules with the last segment: dropped", {"cmd::main", "a::util", "b::util"}, {},
         {module_import("cmd::main", "x::util")}, {}, {}},
        {"no member search", {"cmd::main", "lib"}, {"lib::util"},
         {module_import("cmd::main", "x::util")}, {}, {}},
        {"symbol imports are ignored", {"cmd::main", "app::db"}, {"app::db::Open"},
         {symbol_import("cmd::main", "app::db", "Open"), symbol_import("cmd::main", "", "app::db")},
         {}, {}},
        {"importer that is no module", {"app::db"}, {}, {module_import("cmd::main", "app::db")}, {}, {}},
    };
    for (const ImportCase& c : cases) check_import_case(link_go, c);
}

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

TEST(GoRubyLinkers, CallsAndReferencesUseTheSharedPasses) {
    for (Linker linker : {link_go, link_ruby}) {
        Group g;
        const NodeId main = g.file("app::main");
        const NodeId run = g.member("app::main::run");
        g.file("lib::util");
        const NodeId helper = g.member("lib::util::helper");
        g.parses[0].imports = {module_import("app::main", linker == link_go ? "lib::util" : "lib/util")};
        g.parses[0].calls = {{run, AttributeCall{"util", "helper"}}, {run, BareCall{"gone"}}};
        g.parses[0].unresolved = {UnresolvedRef{run, main, BareCall{"run"}, edge_category::USES}};
        const RepoGraph graph = linker(kRepo, g.parses);
        EXPECT_EQ(graph.edges, (std::vector<Edge>{strong(main, g.id("lib::util"), edge_category::IMPORTS),
                                                  strong(run, helper, edge_category::CALLS),
                                                  strong(run, run, edge_category::USES)}));
        EXPECT_EQ(expand_unlinked_calls(graph.unresolved_calls), (std::vector<Call>{{run, BareCall{"gone"}}}));
    }
}

}  // namespace
}  // namespace tarnwick
