/*
 * Tests for the PHP parser entry. Each case parses a source text as the file app/Models/User.php,
 * with module path app::Models::User, and compares the resulting nodes, edges, imports and pending
 * calls with expected short texts built by the shared helpers. Qualified names start with that
 * module path unless a braced namespace supplies its own prefix.
 */
#include "parsers/code/php/php_parser.h"

#include <gtest/gtest.h>

#include "parsers/parse_test_support.h"

namespace tarnwick::php_test {
namespace {

using namespace parse_test;

FileParse parse_php_text(std::string_view source) {
    return parsed_or_empty(parse_php(SharedText(source), "app/Models/User.php", "app::Models::User", kRepo));
}

TEST(PhpDeclarations, StatementAndBracedNamespaces) {
    // A statement namespace gives a PACKAGE node named by its last segment, and the file's module
    // contains it. The class stays qualified under the module path (app::Models::User::User), and
    // the module defines it.
    const FileParse statement = parse_php_text("<?php\nnamespace App\\Models;\nclass User { function save() {} }\n");
    EXPECT_EQ(qnames_of_kind(statement, node_kind::PACKAGE), Strings{"App::Models"});
    EXPECT_EQ(statement.nav.names.at(id_of(node_kind::PACKAGE, "App::Models")), "Models");
    EXPECT_EQ(edges_of(statement, edge_category::CONTAINS), Strings{"app::Models::User -> App::Models"});
    EXPECT_EQ(edges_of(statement, edge_category::DEFINES),
              (Strings{"app::Models::User -> app::Models::User::User", "app::Models::User::User -> app::Models::User::User::save"}));

    // An undotted namespace keeps its whole short name.
    const FileParse single = parse_php_text("<?php\nnamespace App;\nclass User {}\n");
    EXPECT_EQ(single.nav.names.at(id_of(node_kind::PACKAGE, "App")), "App");

    // In braced form the namespace becomes the prefix of its members, and the package, not the
    // module, defines the class. The module still contains the package.
    const FileParse braced = parse_php_text("<?php\nnamespace App\\Models { class User { function save() {} } }\n");
    EXPECT_EQ(qnames_of_kind(braced, node_kind::PACKAGE), Strings{"App::Models"});
    EXPECT_EQ(edges_of(braced, edge_category::CONTAINS), Strings{"app::Models::User -> App::Models"});
    EXPECT_EQ(edges_of(braced, edge_category::DEFINES),
              (Strings{"App::Models -> App::Models::User", "App::Models::User -> App::Models::User::save"}));
}

TEST(PhpDeclarations, DeclarationKinds) {
    // Only the top-level function, interface, enum and class declarations shown in the assertions
    // are expected. The class inside the if block and the one in the anonymous namespace are
    // absent, and no PACKAGE appears. Only Base's abstract method counts as a METHOD, and the
    // calls in the enum and trait methods are not recorded. The function after the closing ?> tag
    // still counts.
    const FileParse parse = parse_php_text(
        "<html><?php\n"
        "function helper() { return 1; }\n"
        "interface Shape { function area(); }\n"
        "enum Suit: string { case H = 'h'; public function label() { return x(); } }\n"
        "trait Greets { function hi() { hello(); } }\n"
        "if (true) { class Hidden {} }\n"
        "abstract class Base { abstract function q(); public $p; const C = 1; }\n"
        "namespace { class Global {} }\n"
        "?><p>html</p><?php function after() {}\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION), (Strings{"app::Models::User::helper", "app::Models::User::after"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::INTERFACE), Strings{"app::Models::User::Shape"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ENUM), Strings{"app::Models::User::Suit"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), Strings{"app::Models::User::Base"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD), Strings{"app::Models::User::Base::q"});
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::PACKAGE).empty());
    EXPECT_TRUE(parse.calls.empty());
}

TEST(PhpDeclarations, UseImports) {
    // Each use statement becomes one import from the file's module, or from a braced namespace
    // around it. The text after the last backslash is the name and the rest, with backslashes as
    // ::, is the module, so aliases, the function keyword, braces and comma lists stay inside
    // those texts. A single segment without a leading backslash gives a Module import, and a trait
    // use gives none.
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"use App\\Models\\User;", {"app::Models::User: Symbol(App::Models,User,0)"}},
        {"use App\\Models\\User as U;", {"app::Models::User: Symbol(App::Models,User as U,0)"}},
        {"use Foo;", {"app::Models::User: Module(Foo)"}},
        {"use \\Foo;", {"app::Models::User: Symbol(,Foo,0)"}},
        {"use function App\\Support\\helper;", {"app::Models::User: Symbol(function App::Support,helper,0)"}},
        {"use App\\{User, Post};", {"app::Models::User: Symbol(App,{User, Post},0)"}},
        {"use A\\B, C\\D;", {"app::Models::User: Symbol(A::B, C,D,0)"}},
        {"namespace App\\Http { use Illuminate\\Http\\Request; }", {"App::Http: Symbol(Illuminate::Http,Request,0)"}},
        {"namespace App\\Http;\nuse Illuminate\\Http\\Request;", {"app::Models::User: Symbol(Illuminate::Http,Request,0)"}},
        {"class A { use HasFactory; }", {}},
    };
    for (const auto& [source, imports] : cases) EXPECT_EQ(imports_of(parse_php_text("<?php\n" + source)), imports) << source;
}

TEST(PhpDeclarations, CallsInMethodsAndFunctions) {
    // Each body runs both inside method C::m and inside function f. Calls on $this are Self, other
    // receivers and static class calls are Attr with the receiver as written, and plain or
    // variable callees are Bare. Nullsafe calls give nothing, and closure calls belong to the
    // enclosing function. Sibling calls come out in reverse order, with an outer call before its
    // arguments.
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"$this->save();", {"Self(save)"}},
        {"$repo->find($id);", {"Attr($repo,find)"}},
        {"$this->repo->find(1);", {"Attr($this->repo,find)"}},
        {"User::create();", {"Attr(User,create)"}},
        {"parent::boot();", {"Attr(parent,boot)"}},
        {"static::make();", {"Attr(static,make)"}},
        {"strlen($s);", {"Bare(strlen)"}},
        {"\\App\\helper();", {"Bare(\\App\\helper)"}},
        {"$fn();", {"Bare($fn)"}},
        {"foo(bar());", {"Bare(foo)", "Bare(bar)"}},
        {"$x?->y();", {}},
        {"$f = function () { g(); }; $h = fn() => k();", {"Bare(k)", "Bare(g)"}},
        {"a(); b();", {"Bare(b)", "Bare(a)"}},
        {"function inner() { hidden(); }", {}},
    };
    for (const auto& [body, calls] : cases) {
        Strings in_method;
        Strings in_function;
        for (const std::string& call : calls) {
            in_method.push_back("app::Models::User::C::m -> " + call);
            in_function.push_back("app::Models::User::f -> " + call);
        }
        EXPECT_EQ(calls_of(parse_php_text("<?php class C { function m() { " + body + " } }")), in_method) << body;
        EXPECT_EQ(calls_of(parse_php_text("<?php function f() { " + body + " }")), in_function) << body;
    }
    // Calls at the top of the file belong to no function.
    EXPECT_TRUE(parse_php_text("<?php\nboot();\n$app->run();\n").calls.empty());
}

TEST(PhpDeclarations, MissingNamesAndEmptyFiles) {
    // An empty text and an HTML-only text each give a single node.
    const FileParse empty = parse_php_text("");
    EXPECT_EQ(empty.nodes.size(), 1u);
    EXPECT_TRUE(empty.edges.empty());
    const FileParse html = parse_php_text("<p>no php here</p>");
    EXPECT_EQ(html.nodes.size(), 1u);
    // Unnamed declarations must not leave an empty segment, which would appear as a doubled
    // separator.
    const FileParse broken = parse_php_text("<?php class { function m() {} } function () {} class Ok { function run( { go(); } }");
    for (const Node& node : broken.nodes) EXPECT_EQ(broken.nav.qnames.at(node.id).find("::::"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::php_test
