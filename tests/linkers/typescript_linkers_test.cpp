#include "linkers/typescript_linkers.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "import_pass_fixture.h"

namespace tarnwick {
namespace {

using namespace fixtures;

TEST(TsSpecifier, Table) {
    struct Case {
        std::string_view importer, spec;
        std::optional<std::string> module;
    };
    const Case cases[] = {
        {"src::a::main", "./b", "src::a::b"},
        {"src::a::main", "../lib/x.ts", "src::lib::x"},
        {"src::a::main", "./b.tsx", "src::a::b"},
        {"src::a::main", "./b.d.ts", "src::a::b.d"},  // one extension only
        {"src::a::main", "./b.jsx.js", "src::a::b.jsx"},
        {"src::a::main", "./b.css", "src::a::b.css"},
        {"src::a::main", "../../../../x", "x"},  // extra ".." stop at the empty list
        {"src::a::main", "./b/index", "src::a::b::index"},
        {"src::a::main", "./", "src::a"},
        {"main", "./", std::nullopt},
        {"main", "..", std::nullopt},
        {"src::a::main", "lodash", std::nullopt},
        {"src::a::main", "@scope/pkg", std::nullopt},
        {"src::a::main", "  './b.js'  ", "src::a::b"},
        {"src::a::main", "\"'./b'\"", "src::a::b"},
        {"src::a::main", "./.ts", "src::a::"},  // a segment that is only an extension
        {"src::a::main", "", std::nullopt},
        {"src::a::main", "  ", std::nullopt},
        {"src::a::main", ".//b", "src::a::b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_ts_specifier(c.importer, c.spec), c.module) << c.importer << " " << c.spec;
}

TEST(PathSpecifier, Table) {
    struct Case {
        std::string_view importer, spec;
        std::optional<std::string> module;
    };
    const Case cases[] = {
        {"src::main", "<stdio.h>", "src::stdio"},
        {"src::main", "\"stdio.h\"", "src::stdio"},
        {"src::a::main", "util/x.h", "src::a::util::x"},
        {"src::a::main", "../x.hpp", "src::x"},
        {"src::a::main", "./x.hh", "src::a::x"},
        {"lib::main", "package:foo/bar.dart", "lib::package:foo::bar"},
        {"main", "Foo.swift", "Foo"},
        {"c::Token", "./ERC20.sol", "c::ERC20"},
        {"src::main", "./mod", "src::mod"},
        {"src::main", "util/x", std::nullopt},
        {"src::main", "vector", std::nullopt},
        {"src::main", ".h", "src::"},
        {"src::main", "", std::nullopt},
        {"src::main", "<>", std::nullopt},
        {"main", "./", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_path_specifier(c.importer, c.spec), c.module) << c.importer << " " << c.spec;
}

TEST(TypeScriptLinker, ImportPassTable) {
    const ImportCase cases[] = {
        {"module import without alias binds nothing", {"src::a::main", "src::a::b"}, {},
         {module_import("src::a::main", "./b")}, {"src::a::b"}, {}},
        {"module import alias", {"src::a::main", "src::a::b"}, {},
         {module_import("src::a::main", "./b", "B")}, {"src::a::b"}, {{"B", "src::a::b"}}},
        {"default binds the module", {"src::a::main", "src::a::b"}, {"src::a::b::default"},
         {symbol_import("src::a::main", "./b", "default", "B")}, {"src::a::b"},
         {{"B", "src::a::b"}}},
        {"named symbol binds the member", {"src::a::main", "src::lib::x"}, {"src::lib::x::f"},
         {symbol_import("src::a::main", "../lib/x.ts", "f", "g")}, {"src::lib::x"},
         {{"g", "src::lib::x::f"}}},
        {"named symbol missing: edge only", {"src::a::main", "src::a::b", "src::z"},
         {"src::z::x"}, {symbol_import("src::a::main", "./b", "x", "y")}, {"src::a::b"}, {}},
        {"bare package name", {"src::a::main", "lodash"}, {}, {module_import("src::a::main", "lodash")},
         {}, {}},
        {"no index module search", {"src::a::main", "src::a::b::index"}, {},
         {module_import("src::a::main", "./b")}, {}, {}},
        {"level is not used", {"src::a::main", "src::a::b"}, {"src::a::b::f"},
         {symbol_import("src::a::main", "./b", "f", std::nullopt, 3)}, {"src::a::b"},
         {{"f", "src::a::b::f"}}},
        {"unresolved module: dropped", {"src::a::main"}, {},
         {symbol_import("src::a::main", "./nothing", "default")}, {}, {}},
    };
    for (const ImportCase& c : cases) check_import_case(link_typescript_family, c);
}

TEST(FilePathLinker, ImportPassTable) {
    const ImportCase cases[] = {
        {"include against the importer's directory", {"src::main", "src::stdio"}, {},
         {module_import("src::main", "<stdio.h>")}, {"src::stdio"}, {}},
        {"include of a missing module: dropped", {"src::main", "stdio"}, {},
         {module_import("src::main", "stdio.h")}, {}, {}},
        {"dart package scheme stays in the first segment", {"lib::main", "lib::package:foo::bar"},
         {}, {module_import("lib::main", "package:foo/bar.dart", "bar")},
         {"lib::package:foo::bar"}, {{"bar", "lib::package:foo::bar"}}},
        {"unknown extension without a dot", {"src::main", "src::util::x"}, {},
         {module_import("src::main", "util/x")}, {}, {}},
        {"symbol import binds the member", {"src::main", "src::x"}, {"src::x::f"},
         {symbol_import("src::main", "./x.ts", "f")}, {"src::x"}, {{"f", "src::x::f"}}},
    };
    for (const ImportCase& c : cases) check_import_case(link_by_file_path, c);
}

TEST(TypeScriptLinker, FamilyModulesImportEachOther) {
    // A Vue file and a TypeScript file of one call link against each other.
    Group g;
    const NodeId page = g.file("src::views::Page");
    const NodeId render = g.member("src::views::Page::render");
    g.file("src::api::client");
    const NodeId fetch_users = g.member("src::api::client::fetchUsers");
    g.parses[0].imports = {symbol_import("src::views::Page", "../api/client", "fetchUsers")};
    g.parses[0].calls = {{render, BareCall{"fetchUsers"}}, {render, AttributeCall{"x", "y"}}};
    const RepoGraph graph = link_typescript_family(kRepo, g.parses);
    EXPECT_EQ(graph.edges,
              (std::vector<Edge>{strong(page, g.id("src::api::client"), edge_category::IMPORTS),
                                 strong(render, fetch_users, edge_category::CALLS)}));
    EXPECT_EQ(expand_unlinked_calls(graph.unresolved_calls), (std::vector<Call>{{render, AttributeCall{"x", "y"}}}));
}

}  // namespace
}  // namespace tarnwick
