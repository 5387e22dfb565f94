/*
 * Tests how the Python linker resolves import statements and calls. Covered cases: absolute
 * imports searched from source roots and from a script's own folder, from-imports, relative
 * imports, names a package offers through its __init__, calls made through a module name or an
 * alias, and the edge order of a large group. Table tests are ImportCase rows run by
 * check_import_case. Each row is read by position as a label, the files, extra members, the
 * imports, then the expected edge targets and bindings. The other tests build a Group by hand,
 * call link_python and inspect edges, imported_names or unresolved calls directly.
 */
#include "linkers/python_linker.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "import_pass_fixture.h"

namespace tarnwick {
namespace {

using namespace fixtures;

// The name src::webapp::__init__ is package webapp with src as a source root, so import webapp
// reaches it from any importer. A package nested in another, such as webapp.typing, is no top
// package, so import typing finds nothing. When two folders hold a top package of that name, only
// the one on the importer's own path counts, and none does if neither is on it.
TEST(PythonLinker, AbsoluteImportsReadTheWholePathFromASourceRoot) {
    // A dotted import binds only its first name: import a.b.c gives the edge to a::b::c but the
    // local name a. An import whose path matches no module, such as x.tools, is never matched by
    // its last name to lib::tools.
    const ImportCase cases[] = {
        {"a module beside the importer is no absolute import",
         {"src::webapp::wrappers", "src::webapp::__init__", "src::webapp::typing"}, {},
         {module_import("src::webapp::wrappers", "typing", "t")}, {}, {}},
        {"an import of the package from src/", {"src::webapp::wrappers", "src::webapp::__init__"}, {},
         {module_import("src::webapp::wrappers", "webapp")}, {"src::webapp::__init__"},
         {{"webapp", "src::webapp::__init__"}}},
        {"the package, never a module of that name deeper down",
         {"tests::test_app", "src::webapp::__init__", "tests::apps::inner::webapp"}, {},
         {module_import("tests::test_app", "webapp")}, {"src::webapp::__init__"},
         {{"webapp", "src::webapp::__init__"}}},
        {"a dotted path from the repository root binds its first name", {"main", "a::b::c"}, {},
         {module_import("main", "a.b.c")}, {"a::b::c"}, {{"a", "a::b::c"}}},
        {"a submodule of a package under a folder holding it",
         {"tests::admin_scripts::tests", "tests::admin_scripts::__init__", "tests::admin_scripts::management"},
         {}, {module_import("tests::admin_scripts::tests", "admin_scripts.management", "m")},
         {"tests::admin_scripts::management"}, {{"m", "tests::admin_scripts::management"}}},
        {"a module beside a top package, imported from that source root",
         {"stdlib::_pyio", "stdlib::os", "stdlib::re::__init__"}, {}, {module_import("stdlib::_pyio", "os")},
         {"stdlib::os"}, {{"os", "stdlib::os"}}},
        {"a package inside a package is no top package",
         {"src::webapp::wrappers", "src::webapp::__init__", "src::webapp::typing::__init__"}, {},
         {module_import("src::webapp::wrappers", "typing")}, {}, {}},
        {"two folders hold the top package: the one on the importer's path",
         {"services::a::main", "services::a::app::__init__", "services::b::app::__init__"}, {},
         {module_import("services::a::main", "app")}, {"services::a::app::__init__"},
         {{"app", "services::a::app::__init__"}}},
        {"two folders hold the top package, neither on the importer's path",
         {"tools::run", "services::a::app::__init__", "services::b::app::__init__"}, {},
         {module_import("tools::run", "app")}, {}, {}},
        {"an outside module is never looked for by its last name", {"main", "lib::tools"}, {},
         {module_import("main", "x.tools")}, {}, {}},
    };
    for (const ImportCase& c : cases) check_import_case(link_python, c);
}

// A file whose folder is no package is run from that folder (a script, a
// test outside a package): its absolute imports look there first, then in
// the roots as before. A module of a package gets no such first place.
TEST(PythonLinker, AFileOutsideAnyPackageImportsFromItsOwnFolderFirst) {
    // recommendation has no __init__, so it is no package, while pkg has one. metrics exists three
    // times: beside the script, inside pkg and at the repository root, and the cases tell these
    // apart.
    const std::vector<std::string> service = {"src::recommendation::recommendation_server",
                                              "src::recommendation::demo_pb2", "src::recommendation::metrics",
                                              "src::pkg::__init__", "src::pkg::views", "src::pkg::metrics", "metrics"};
    // From recommendation_server, from metrics import init_metrics resolves to the sibling file
    // and binds its member. From src::pkg::views, the same name skips the sibling pkg::metrics and
    // reaches the root module metrics.
    const ImportCase cases[] = {
        {"a script's sibling module", service, {},
         {module_import("src::recommendation::recommendation_server", "demo_pb2")},
         {"src::recommendation::demo_pb2"}, {{"demo_pb2", "src::recommendation::demo_pb2"}}},
        {"a script's sibling before a root module of that name", service, {"src::recommendation::metrics::init_metrics"},
         {symbol_import("src::recommendation::recommendation_server", "metrics", "init_metrics")},
         {"src::recommendation::metrics"}, {{"init_metrics", "src::recommendation::metrics::init_metrics"}}},
        {"a module of a package: its sibling is no absolute import, the root module is", service, {},
         {module_import("src::pkg::views", "metrics")}, {"metrics"}, {{"metrics", "metrics"}}},
        {"a test beside its helpers, outside a package", {"tests::test_core", "tests::helpers", "helpers"},
         {"tests::helpers::mk"}, {symbol_import("tests::test_core", "helpers", "mk")}, {"tests::helpers"},
         {{"mk", "tests::helpers::mk"}}},
        {"a name the folder lacks is looked for in the roots as before", {"scripts::a", "lib"}, {},
         {module_import("scripts::a", "lib")}, {"lib"}, {{"lib", "lib"}}},
    };
    for (const ImportCase& c : cases) check_import_case(link_python, c);
}

// `import pkg; pkg.mk()` calls what `from pkg import mk; mk()` calls: the
// package's member, else what the package imports under that name; a name
// it offers only through `*` stays open.
TEST(PythonLinker, ACallThroughAModuleNameBindsAsAFromImport) {
    // Each row fixes the caller's call shape and the package's own imports. target is the
    // qualified name the CALLS edge must reach, or nullopt when there must be none.
    struct Row {
        std::string label;
        CallQualifier call;
        std::vector<ImportStmt> package_imports;
        std::optional<std::string> target;
    };
    const std::string init = "pkg::__init__";
    const Row rows[] = {
        {"from pkg import mk; mk()", BareCall{"mk"}, {symbol_import(init, "helpers", "mk", std::nullopt, 1)},
         "pkg::helpers::mk"},
        {"import pkg; pkg.mk(), re-exported by the package", AttributeCall{"pkg", "mk"},
         {symbol_import(init, "helpers", "mk", std::nullopt, 1)}, "pkg::helpers::mk"},
        {"import pkg; pkg.own(), the package's member", AttributeCall{"pkg", "own"}, {}, "pkg::__init__::own"},
        {"a name the package neither defines nor imports by name (its `*` import)", AttributeCall{"pkg", "mk"}, {},
         std::nullopt},
        {"a module imported under the name is no call target", AttributeCall{"pkg", "helpers"},
         {symbol_import(init, "", "helpers", std::nullopt, 1)}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Three files in a fixed order: app::test_web holding the caller, then pkg::__init__
        // holding own, then pkg::helpers holding mk. The indexes parses[0] and parses[1] below
        // rely on this order.
        Group g;
        g.file("app::test_web");
        const NodeId caller = g.member("app::test_web::test_it");
        g.file(init);
        g.member("pkg::__init__::own");
        g.file("pkg::helpers");
        g.member("pkg::helpers::mk");
        // A BareCall row imports mk by name; an AttributeCall row imports the package itself. Both
        // call shapes therefore meet the same package setup.
        const bool bare = std::holds_alternative<BareCall>(row.call);
        g.parses[0].imports = {bare ? symbol_import("app::test_web", "pkg", "mk") : module_import("app::test_web", "pkg")};
        // Package imports use level 1. So symbol_import(init, "helpers", "mk", nullopt, 1) is from
        // .helpers import mk, and an empty module name gives from . import helpers.
        g.parses[1].imports = row.package_imports;
        g.parses[0].calls = {{caller, row.call}};
        const RepoGraph graph = link_python(kRepo, g.parses);
        std::optional<NodeId> called;
        // Import edges are skipped and only the last CALLS edge is kept. With no CALLS edge,
        // called stays empty, which is what a nullopt target expects.
        for (const Edge& edge : graph.edges)
            if (edge.category == edge_category::CALLS) called = edge.to;
        EXPECT_EQ(called, row.target ? std::optional<NodeId>(g.id(*row.target)) : std::nullopt);
    }
}

// An outside module such as otherlib.utils is never matched by member name against the repository.
// A from-import of a repository module that lacks the member still yields the IMPORTS edge to that
// module, with no binding, even when another module has a member of that name. A symbol that names
// a submodule binds the submodule itself.
TEST(PythonLinker, FromImportsBindOnlyWhatTheirModuleHolds) {
    const ImportCase cases[] = {
        {"an outside module's function never binds to the repository's namesake", {"app::views", "app::helpers"},
         {"app::helpers::redirect"}, {symbol_import("app::views", "otherlib.utils", "redirect")}, {}, {}},
        {"the repository's own module binds its member", {"app::views", "app::helpers"},
         {"app::helpers::redirect"}, {symbol_import("app::views", "app.helpers", "redirect")}, {"app::helpers"},
         {{"redirect", "app::helpers::redirect"}}},
        {"a member of a package's __init__", {"app::views", "src::webapp::__init__"},
         {"src::webapp::__init__::Response"}, {symbol_import("app::views", "webapp", "Response", "R")},
         {"src::webapp::__init__"}, {{"R", "src::webapp::__init__::Response"}}},
        {"a submodule named by the symbol", {"app::views", "src::webapp::__init__", "src::webapp::json"}, {},
         {symbol_import("app::views", "webapp", "json")}, {"src::webapp::json"}, {{"json", "src::webapp::json"}}},
        {"the module without that member: the edge, no binding", {"app::views", "app::helpers", "app::other"},
         {"app::other::redirect"}, {symbol_import("app::views", "app.helpers", "redirect")}, {"app::helpers"}, {}},
    };
    for (const ImportCase& c : cases) check_import_case(link_python, c);
}

// Level-1 imports resolve only inside the importer's package: from a module they reach its
// siblings, and from an __init__ they reach the package itself. A missing name is not searched for
// elsewhere. An __init__ importing its own member binds helper without adding an edge to itself.
TEST(PythonLinker, RelativeImportsStayInsideTheirPackage) {
    const ImportCase cases[] = {
        {"from . import a sibling module",
         {"src::webapp::wrappers", "src::webapp::__init__", "src::webapp::typing"}, {},
         {symbol_import("src::webapp::wrappers", "", "typing", std::nullopt, 1)}, {"src::webapp::typing"},
         {{"typing", "src::webapp::typing"}}},
        {"from .module import a member", {"src::webapp::wrappers", "src::webapp::typing"},
         {"src::webapp::typing::Headers"}, {symbol_import("src::webapp::wrappers", "typing", "Headers", "H", 1)},
         {"src::webapp::typing"}, {{"H", "src::webapp::typing::Headers"}}},
        {"from a package's __init__, the package itself", {"src::webapp::__init__", "src::webapp::typing"}, {},
         {symbol_import("src::webapp::__init__", "", "typing", std::nullopt, 1)}, {"src::webapp::typing"},
         {{"typing", "src::webapp::typing"}}},
        {"from .subpackage import a member of its __init__",
         {"src::webapp::wrappers", "src::webapp::sansio::__init__"}, {"src::webapp::sansio::__init__::Request"},
         {symbol_import("src::webapp::wrappers", "sansio", "Request", std::nullopt, 1)},
         {"src::webapp::sansio::__init__"}, {{"Request", "src::webapp::sansio::__init__::Request"}}},
        {"a name missing from the package is not looked for elsewhere",
         {"src::webapp::wrappers", "src::other"}, {"src::other::missing"},
         {symbol_import("src::webapp::wrappers", "gone", "missing", std::nullopt, 1)}, {}, {}},
        {"a module importing its own package's name adds no edge to itself", {"pkg::__init__"},
         {"pkg::__init__::helper"}, {symbol_import("pkg::__init__", "", "helper", std::nullopt, 1)}, {},
         {{"helper", "pkg::__init__::helper"}}},
    };
    for (const ImportCase& c : cases) check_import_case(link_python, c);
}

// A package that imports a name into its __init__ offers it to its
// importers: the name binds, and its edge leads, to what the package's own
// import stands for; a name it offers without importing it by that name (a
// star import) is the one definition of the name among its modules.
TEST(PythonLinker, ANameAPackageImportsBindsThroughItsImport) {
    struct Row {
        std::string label;
        // Imports are spread over several files, each going into the file named by its
        // from_module. edges lists the expected IMPORTS edges in order. flask_bound_to is what
        // app::main must bind local to, or nullopt when it must bind nothing.
        std::vector<ImportStmt> imports;  // the first one of app::main
        std::vector<std::pair<std::string, std::string>> edges;
        std::optional<std::string> flask_bound_to;
        // Extra CLASS members added beside src::flask::app::Flask, such as a second Flask inside
        // or outside the package, or a class named app.
        std::vector<std::string> more_classes = {};
        // The local name checked in app::main's bindings. The rows about the submodule app set it
        // to "app".
        std::string local = "Flask";
    };
    const std::string init = "src::flask::__init__";
    // In the first row, main's edge leads past the package to the class src::flask::app::Flask,
    // while __init__'s own from .app import Flask gives its edge to the module src::flask::app.
    // When the package imports the name from outside (otherlib), or two packages import it from
    // each other, main keeps only its edge to __init__ and binds nothing.
    const Row rows[] = {
        {"a class of a package module, re-exported by the package",
         {symbol_import("app::main", "flask", "Flask"), symbol_import(init, "app", "Flask", "Flask", 1)},
         {{"app::main", "src::flask::app::Flask"}, {init, "src::flask::app"}}, "src::flask::app::Flask"},
        {"re-exported twice: the package imports it from a subpackage that imports it",
         {symbol_import("app::main", "flask", "Flask"), symbol_import(init, "sansio", "Flask", std::nullopt, 1),
          symbol_import("src::flask::sansio::__init__", "flask.app", "Flask")},
         {{"app::main", "src::flask::app::Flask"}, {init, "src::flask::app::Flask"},
          {"src::flask::sansio::__init__", "src::flask::app"}},
         "src::flask::app::Flask"},
        {"a name the package neither defines nor imports by name: its one definition in the package",
         {symbol_import("app::main", "flask", "Flask")}, {{"app::main", "src::flask::app::Flask"}},
         "src::flask::app::Flask", {"src::other::Flask"}},
        {"two definitions of the name in the package: the package alone",
         {symbol_import("app::main", "flask", "Flask")}, {{"app::main", init}}, std::nullopt,
         {"src::flask::sansio::__init__::Flask"}},
        {"a name the package imports from its submodule of that name: the name, not the submodule",
         {symbol_import("app::main", "flask", "app"), symbol_import(init, "app", "app", std::nullopt, 1)},
         {{"app::main", "src::flask::app::app"}, {init, "src::flask::app"}}, "src::flask::app::app",
         {"src::flask::app::app"}, "app"},
        {"a submodule the package does not import", {symbol_import("app::main", "flask", "app")},
         {{"app::main", "src::flask::app"}}, "src::flask::app", {}, "app"},
        {"a re-export of an outside class binds nothing",
         {symbol_import("app::main", "flask", "Flask"), symbol_import(init, "otherlib", "Flask")},
         {{"app::main", init}}, std::nullopt},
        {"two packages importing the name from each other bind nothing",
         {symbol_import("app::main", "flask", "Flask"), symbol_import(init, "sansio", "Flask", std::nullopt, 1),
          symbol_import("src::flask::sansio::__init__", "flask", "Flask")},
         {{"app::main", init}, {init, "src::flask::sansio::__init__"}, {"src::flask::sansio::__init__", init}},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Group g;
        // Every row uses these five files in this order. Each row's imports need a file here for
        // their from_module.
        for (const std::string module : {"app::main", "src::flask::__init__", "src::flask::sansio::__init__",
                                         "src::flask::app", "src::other"})
            g.file(module);
        g.member("src::flask::app::Flask", node_kind::CLASS);
        for (const std::string& more : row.more_classes) g.member(more, node_kind::CLASS);
        // file_of_module maps a module to its parse index, and .at throws if an import names a
        // module that is no file here.
        for (const ImportStmt& import : row.imports) g.parses.at(g.file_of_module.at(import.from_module)).imports.push_back(import);
        const RepoGraph graph = link_python(kRepo, g.parses);
        std::vector<Edge> expected;
        for (const auto& [from, to] : row.edges) expected.push_back(strong(g.id(from), g.id(to), edge_category::IMPORTS));
        // Checking the whole list means each edge, its order and the absence of any other edge are
        // all tested.
        EXPECT_EQ(graph.edges, expected);
        const auto bound = graph.imported_names.find(g.id("app::main"));
        // When a binding is expected, the entry must exist and map local to it. Otherwise, either
        // a missing entry or an entry without local passes.
        if (row.flask_bound_to) {
            ASSERT_NE(bound, graph.imported_names.end());
            EXPECT_EQ(bound->second.at(row.local), g.id(*row.flask_bound_to));
        } else {
            EXPECT_TRUE(bound == graph.imported_names.end() || !bound->second.contains(row.local));
        }
    }
}

// The local name of an import of an outside function shadows nothing of the
// repository: a call through it stays unresolved, never a call of the
// caller's namesake.
TEST(PythonLinker, AnAliasOfAnOutsideFunctionLeavesItsCallsUnresolved) {
    struct Row {
        // module is the dotted module from which abort is imported as _abort. resolved tells
        // whether that module is the repository's own.
        std::string label, module;
        bool resolved;
    };
    const Row rows[] = {{"outside function", "otherlib.exceptions", false},
                        {"repository function", "app.errors", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Group g;
        const NodeId helpers = g.file("app::helpers");
        const NodeId abort = g.member("app::helpers::abort");
        g.file("app::errors");
        const NodeId real_abort = g.member("app::errors::abort");
        // helpers imports abort under the alias _abort, and its own abort calls _abort. An
        // unresolved alias could therefore be confused with the caller's namesake,
        // app::helpers::abort.
        g.parses[0].imports = {symbol_import("app::helpers", row.module, "abort", "_abort")};
        g.parses[0].calls = {{abort, BareCall{"_abort"}}};
        const RepoGraph graph = link_python(kRepo, g.parses);
        std::vector<Edge> expected;
        // With otherlib.exceptions nothing links: no import edge and no call edge. With
        // app.errors, the import edge comes first, then the call edge.
        if (row.resolved) {
            expected = {strong(helpers, g.id("app::errors"), edge_category::IMPORTS),
                        strong(abort, real_abort, edge_category::CALLS)};
        }
        EXPECT_EQ(graph.edges, expected);
        // Counts open calls after expand_unlinked_calls: one for the outside alias, none for the
        // repository one.
        EXPECT_EQ(expand_unlinked_calls(graph.unresolved_calls).size(), row.resolved ? 0u : 1u);
    }
}

}  // namespace
// A group large enough to be linked on several threads links what linking
// its files one after another links, in that order: the import edges in
// statement order, then the call edges file by file, and the calls that
// found no target stay in their order.
TEST(PythonLinker, ALargeGroupLinksAsInFileOrder) {
    constexpr int modules = 2600;
    constexpr int functions = 20;  // 2,600 modules and 52,000 functions
    const auto module_name = [](int m) { return "pkg::m" + std::to_string(m); };
    const auto function_name = [&](int m, int f) { return module_name(m) + "::f" + std::to_string(f); };
    Group g;
    std::vector<Edge> expected_imports;
    std::vector<Edge> expected_calls;
    std::vector<NodeId> expected_open_callers;
    // The first pass creates every file and function, so every id exists before any parse refers
    // to a later module.
    for (int m = 0; m < modules; ++m) {
        g.file(module_name(m));
        for (int f = 0; f < functions; ++f) g.member(function_name(m, f));
    }
    for (int m = 0; m < modules; ++m) {
        // next wraps around: module 2599 imports from m0. This closes a ring where every module
        // has exactly one import.
        const int next = (m + 1) % modules;
        // parses[m] is module m's file, because files were opened in module order.
        FileParse& parse = g.parses[static_cast<std::size_t>(m)];
        // from pkg.m<next> import f0 as next0, giving one IMPORTS edge per module, expected in
        // module order.
        parse.imports = {symbol_import(module_name(m), "pkg.m" + std::to_string(next), "f0", "next0")};
        expected_imports.push_back(strong(g.id(module_name(m)), g.id(module_name(next)), edge_category::IMPORTS));
        // f0 through f18 each call the next function by its bare name, giving 19 call edges within
        // the module.
        for (int f = 0; f + 1 < functions; ++f) {
            const NodeId caller = g.id(function_name(m, f));
            parse.calls.push_back({caller, BareCall{"f" + std::to_string(f + 1)}});
            expected_calls.push_back(strong(caller, g.id(function_name(m, f + 1)), edge_category::CALLS));
        }
        // The last function, f19, makes the 20th call, through next0 to the next module's f0. It
        // then calls missing, which has no target and must stay open.
        const NodeId last = g.id(function_name(m, functions - 1));
        parse.calls.push_back({last, BareCall{"next0"}});
        expected_calls.push_back(strong(last, g.id(function_name(next, 0)), edge_category::CALLS));
        parse.calls.push_back({last, BareCall{"missing"}});
        expected_open_callers.push_back(last);
    }
    const RepoGraph graph = link_python(kRepo, g.parses);
    // The expected list holds all 2,600 import edges first, then 52,000 call edges grouped by file
    // at 20 per module, so any reordering fails the comparison.
    std::vector<Edge> expected = expected_imports;
    expected.insert(expected.end(), expected_calls.begin(), expected_calls.end());
    EXPECT_EQ(graph.edges, expected);
    std::vector<NodeId> open_callers;
    // There must be one open call per module, each from that module's f19, in module order.
    for (const Call& call : expand_unlinked_calls(graph.unresolved_calls)) open_callers.push_back(call.first);
    EXPECT_EQ(open_callers, expected_open_callers);
}

}  // namespace tarnwick
