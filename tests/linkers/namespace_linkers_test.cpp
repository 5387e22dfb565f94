/*
 * Table-driven tests for the PHP, C# and Elixir linkers. Each case lays out files and their
 * declarations, gives the first file some import statements, links the group, and compares the
 * whole edge list and that file's name bindings with what it expects. Decl rows become files and
 * declarations of a fixture Group in order, so each declaration attaches under the parent its row
 * names. check_named_import_case does this for every case. The three tests differ only in their
 * declarations, their imports and the linker they pass in.
 */
#include "linkers/namespace_linkers.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"

namespace tarnwick {
namespace {

using namespace fixtures;

// One declaration of a file: a MODULE opens the next file; any other kind is
// declared in that file under `parent` (its module or a namespace).
struct Decl {
    // A MODULE row opens a new file, so every other row of a file must come after that file's
    // MODULE row.
    NodeKind kind;
    // Fully qualified name with segments joined by ::, which is also how the expected edges and
    // bindings name their targets.
    std::string qname;
    // Empty for a MODULE. Otherwise it is the qualified name of the file or PACKAGE row that holds
    // the declaration, and this decides which namespace the declaration is read in.
    std::string parent;
};

// The first decl must be the importing file's MODULE row, because its id is the source of every
// expected edge and the key for the bindings.
struct NamedImportCase {
    std::string label;
    std::vector<Decl> decls;
    std::vector<ImportStmt> imports;  // all from the first module
    // Qualified names the importer's IMPORTS edges must point to, in the order the graph lists
    // them. An empty list means linking adds no edge at all.
    std::vector<std::string> edge_targets;
    // Pairs of local name and qualified target. An empty list passes whether the importer has no
    // entry or an empty one.
    std::vector<std::pair<std::string, std::string>> bindings;
};

using Linker = RepoGraph (*)(RepoId, std::vector<FileParse>);

// Rebuilds the scenario in a fresh Group, so cases share no state. SCOPED_TRACE tags every failure
// with the case label.
void check_named_import_case(Linker linker, const NamedImportCase& c) {
    SCOPED_TRACE(c.label);
    Group g;
    for (const Decl& decl : c.decls) {
        if (decl.kind == node_kind::MODULE) {
            g.file(decl.qname);
        } else {
            g.add(decl.qname, decl.kind, decl.parent);
        }
    }
    // Imports go on parse 0, the file opened by the first MODULE row, so no other file imports
    // anything.
    g.parses.at(0).imports = c.imports;
    const RepoGraph graph = linker(kRepo, g.parses);
    const NodeId importer = g.id(c.decls.front().qname);
    // The comparison covers the whole edge list, so an extra edge, a missing one or a change of
    // order fails. Each expected edge is a strong IMPORTS edge from the importer.
    std::vector<Edge> expected;
    for (const std::string& target : c.edge_targets)
        expected.push_back(strong(importer, g.id(target), edge_category::IMPORTS));
    EXPECT_EQ(graph.edges, expected);
    NameIndex bindings;
    for (const auto& [local, target] : c.bindings) bindings[local] = g.id(target);
    // A file that bound nothing may have no entry in imported_names. Treating a missing entry as
    // an empty index lets both shapes match a case that expects no bindings.
    const auto bound = graph.imported_names.find(importer);
    EXPECT_EQ(bound == graph.imported_names.end() ? NameIndex{} : bound->second, bindings);
}

constexpr NodeKind MODULE = node_kind::MODULE, PACKAGE = node_kind::PACKAGE, CLASS = node_kind::CLASS,
                   INTERFACE = node_kind::INTERFACE;

// A PHP file that declares `namespace App\Testing\Exceptions;` and a class.
const std::vector<Decl> testing_exception = {
    {MODULE, "src::Testing::Exceptions::InvalidArgumentException", ""},
    {PACKAGE, "App::Testing::Exceptions", "src::Testing::Exceptions::InvalidArgumentException"},
    {CLASS, "src::Testing::Exceptions::InvalidArgumentException::InvalidArgumentException",
     "src::Testing::Exceptions::InvalidArgumentException"},
};

// Takes the first list by value and appends the second, so shared lists such as importer and
// models are never changed. Cases nest calls to join three lists.
std::vector<Decl> with(std::vector<Decl> first, const std::vector<Decl>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// In models, two files each declare a class User, one under App::Models and one under App::Legacy,
// so only the namespace can pick between them.
TEST(PhpLinker, UseBindsOnlyTheExactFullyQualifiedName) {
    const std::vector<Decl> importer = {{MODULE, "src::Testing::Assert", ""}};
    const std::vector<Decl> models = {
        {MODULE, "app::Models::User", ""},
        {PACKAGE, "App::Models", "app::Models::User"},
        {CLASS, "app::Models::User::User", "app::Models::User"},
        {MODULE, "app::Legacy::User", ""},
        {PACKAGE, "App::Legacy", "app::Legacy::User"},
        {CLASS, "app::Legacy::User::User", "app::Legacy::User"},
    };
    // The first case imports the global InvalidArgumentException while the repository's class of
    // that name sits under App::Testing::Exceptions, so nothing binds. The second adds a lib file
    // whose class has no PACKAGE parent and is therefore global, and that class binds. App::Admin
    // declares nothing, so its User import adds neither an edge nor a binding.
    const NamedImportCase cases[] = {
        {"a global class is not the repository's class of that short name", with(importer, testing_exception),
         {module_import("src::Testing::Assert", "InvalidArgumentException")}, {}, {}},
        {"the repository's global class of that name",
         with(with(importer, testing_exception),
              {{MODULE, "lib::InvalidArgumentException", ""},
               {CLASS, "lib::InvalidArgumentException::InvalidArgumentException", "lib::InvalidArgumentException"}}),
         {module_import("src::Testing::Assert", "InvalidArgumentException")},
         {"lib::InvalidArgumentException::InvalidArgumentException"},
         {{"InvalidArgumentException", "lib::InvalidArgumentException::InvalidArgumentException"}}},
        {"a class of the repository by its namespace, not a namesake elsewhere", with(importer, models),
         {symbol_import("src::Testing::Assert", "App::Models", "User"),
          symbol_import("src::Testing::Assert", "App::Admin", "User")},
         {"app::Models::User::User"}, {{"User", "app::Models::User::User"}}},
        {"a leading backslash names the same class", with(importer, models),
         {symbol_import("src::Testing::Assert", "::App::Legacy", "User")}, {"app::Legacy::User::User"},
         {{"User", "app::Legacy::User::User"}}},
        {"a file whose path spells the full name stands for the type it declares",
         with(importer, {{MODULE, "Psr::Http::Message::ResponseInterface", ""},
                         {PACKAGE, "Psr::Http::Message", "Psr::Http::Message::ResponseInterface"},
                         {INTERFACE, "Psr::Http::Message::ResponseInterface::ResponseInterface",
                          "Psr::Http::Message::ResponseInterface"}}),
         {symbol_import("src::Testing::Assert", "Psr::Http::Message", "ResponseInterface")},
         {"Psr::Http::Message::ResponseInterface"},
         {{"ResponseInterface", "Psr::Http::Message::ResponseInterface"}}},
        {"a file whose path spells the name but declares another namespace",
         with(importer, {{MODULE, "App::Models::User", ""},
                         {PACKAGE, "Legacy", "App::Models::User"},
                         {CLASS, "App::Models::User::User", "App::Models::User"}}),
         {symbol_import("src::Testing::Assert", "App::Models", "User")}, {}, {}},
        {"a namespace", with(importer, models), {symbol_import("src::Testing::Assert", "App", "Models")},
         {"App::Models"}, {{"Models", "App::Models"}}},
        {"a class inside a braced namespace",
         with(importer, {{MODULE, "app::Http::Kernel", ""},
                         {PACKAGE, "App::Http", "app::Http::Kernel"},
                         {CLASS, "App::Http::Kernel", "App::Http"}}),
         {symbol_import("src::Testing::Assert", "App::Http", "Kernel")}, {"App::Http::Kernel"},
         {{"Kernel", "App::Http::Kernel"}}},
        {"each type lies in the last namespace statement before it",
         with(importer, {{MODULE, "lib::two", ""},
                         {PACKAGE, "A", "lib::two"},
                         {CLASS, "lib::two::X", "lib::two"},
                         {PACKAGE, "B", "lib::two"},
                         {INTERFACE, "lib::two::Y", "lib::two"}}),
         {symbol_import("src::Testing::Assert", "B", "X"), symbol_import("src::Testing::Assert", "A", "X"),
          symbol_import("src::Testing::Assert", "B", "Y")},
         {"lib::two::X", "lib::two::Y"}, {{"X", "lib::two::X"}, {"Y", "lib::two::Y"}}},
    };
    // In the path-spelling case, the edge and binding lead to the file node itself, not to the
    // interface. The same path declaring namespace Legacy matches nothing. Importing App::Models
    // binds its PACKAGE node. In lib::two, X lies under A and Y under B because each follows its
    // own PACKAGE row.
    for (const NamedImportCase& c : cases) check_named_import_case(link_php, c);
}

// data is one file, Api::Data::Repo, that declares namespace Shop::Identity::Api::Data with class
// Repo inside it. System.Data ends the same way but names something else.
TEST(CsharpLinker, UsingBindsOnlyTheNamespaceOfThatFullName) {
    const std::vector<Decl> importer = {{MODULE, "Api::Program", ""}};
    const std::vector<Decl> data = {
        {MODULE, "Api::Data::Repo", ""},
        {PACKAGE, "Shop::Identity::Api::Data", "Api::Data::Repo"},
        {CLASS, "Shop::Identity::Api::Data::Repo", "Shop::Identity::Api::Data"},
    };
    // A file named Shop that declares no namespace gives no edge. Core, declared by the file
    // Core::Setup, binds to its PACKAGE node. In the last case, class Guard has its file rather
    // than Shop::Tools as parent, so the qualified import finds nothing and only the bare import
    // binds it.
    const NamedImportCase cases[] = {
        {"a framework namespace ending like a repository namespace", with(importer, data),
         {symbol_import("Api::Program", "System", "Data")}, {}, {}},
        {"the repository namespace by its full name", with(importer, data),
         {symbol_import("Api::Program", "Shop::Identity::Api", "Data")}, {"Shop::Identity::Api::Data"},
         {{"Data", "Shop::Identity::Api::Data"}}},
        {"a namespace of one name, never a file of that name",
         with(importer, {{MODULE, "Shop", ""}, {MODULE, "Core::Setup", ""}, {PACKAGE, "Core", "Core::Setup"}}),
         {module_import("Api::Program", "Shop"), module_import("Api::Program", "Core")}, {"Core"},
         {{"Core", "Core"}}},
        {"using static of a type in a namespace", with(importer, data),
         {symbol_import("Api::Program", "Shop::Identity::Api::Data", "Repo")},
         {"Shop::Identity::Api::Data::Repo"}, {{"Repo", "Shop::Identity::Api::Data::Repo"}}},
        {"a type outside any namespace is global, whatever namespace came before it",
         with(importer, {{MODULE, "Tools::Guard", ""},
                         {PACKAGE, "Shop::Tools", "Tools::Guard"},
                         {CLASS, "Tools::Guard::Guard", "Tools::Guard"}}),
         {symbol_import("Api::Program", "Shop::Tools", "Guard"), module_import("Api::Program", "Guard")},
         {"Tools::Guard::Guard"}, {{"Guard", "Tools::Guard::Guard"}}},
    };
    for (const NamedImportCase& c : cases) check_named_import_case(link_csharp, c);
}

// use, import, alias and require name a module by its full name; a module
// the repository does not have binds nothing, even where one of the
// repository's modules ends in the same name.
TEST(ElixirLinker, AModuleIsBoundOnlyByItsFullName) {
    // Here PACKAGE rows stand for Elixir modules. Their qualified name is the file path followed
    // by the dotted module name. A PACKAGE under another PACKAGE, such as View under MyApp, takes
    // the full name MyApp.View.
    const std::vector<Decl> importer = {{MODULE, "mix", ""}};
    const std::vector<Decl> modules = {
        {MODULE, "installer::lib::phx_new::project", ""},
        {PACKAGE, "installer::lib::phx_new::project::Phx.New.Project", "installer::lib::phx_new::project"},
        {MODULE, "lib::my_app::view", ""},
        {PACKAGE, "lib::my_app::view::MyApp", "lib::my_app::view"},
        {PACKAGE, "lib::my_app::view::MyApp::View", "lib::my_app::view::MyApp"},
        {MODULE, "lib::phoenix::endpoint::supervisor", ""},
        {PACKAGE, "lib::phoenix::endpoint::supervisor::Phoenix.Endpoint.Supervisor",
         "lib::phoenix::endpoint::supervisor"},
    };
    // Each binding uses the last dotted segment as its local name; for example, Phx.New.Project
    // binds Project. Short names such as Supervisor or Project match no full name, so they bind
    // nothing. When files a and b both declare Shop.Cart, the name is ambiguous and gets neither
    // an edge nor a binding.
    const NamedImportCase cases[] = {
        {"modules outside the repository ending like modules of it", with(importer, modules),
         {module_import("mix", "Mix.Project"), module_import("mix", "Phoenix.View"),
          module_import("mix", "Supervisor"), module_import("mix", "Project")},
         {}, {}},
        {"the repository's modules by their full names, a nested one with its parent's name",
         with(importer, modules),
         {module_import("mix", "Phx.New.Project"), module_import("mix", "MyApp.View"),
          module_import("mix", "Phoenix.Endpoint.Supervisor")},
         {"installer::lib::phx_new::project::Phx.New.Project", "lib::my_app::view::MyApp::View",
          "lib::phoenix::endpoint::supervisor::Phoenix.Endpoint.Supervisor"},
         {{"Project", "installer::lib::phx_new::project::Phx.New.Project"},
          {"View", "lib::my_app::view::MyApp::View"},
          {"Supervisor", "lib::phoenix::endpoint::supervisor::Phoenix.Endpoint.Supervisor"}}},
        {"two modules of one full name: neither",
         with(importer, {{MODULE, "a", ""}, {PACKAGE, "a::Shop.Cart", "a"}, {MODULE, "b", ""},
                         {PACKAGE, "b::Shop.Cart", "b"}}),
         {module_import("mix", "Shop.Cart")}, {}, {}},
    };
    for (const NamedImportCase& c : cases) check_named_import_case(link_elixir, c);
}

}  // namespace
}  // namespace tarnwick
