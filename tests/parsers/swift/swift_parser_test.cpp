#include "parsers/code/swift/swift_parser.h"

#include <gtest/gtest.h>

#include "parsers/code/frame/frame_syntax.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::swift_test {
namespace {

using namespace parse_test;

FileParse parse_swift_text(std::string_view source) {
    return parsed_or_empty(parse_swift(SharedText(source), "app/models.swift", "app::models", kRepo));
}

TEST(SwiftDeclarations, NestedTypesAndMethods) {
    const FileParse parse = parse_swift_text("class Outer {\n  class Inner {\n    func run() {}\n  }\n}\n");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE app::models", "CLASS app::models::Outer", "CLASS app::models::Outer::Inner",
                                        "METHOD app::models::Outer::Inner::run"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"app::models -> app::models::Outer", "app::models::Outer -> app::models::Outer::Inner",
                       "app::models::Outer::Inner -> app::models::Outer::Inner::run"}));
}

TEST(SwiftDeclarations, KindsFromKeywords) {
    const FileParse parse = parse_swift_text(
        "struct Point {}\n"
        "enum Color {}\n"
        "indirect enum Tree { case leaf }\n"
        "actor Store {}\n"
        "protocol Api { func get() }\n"
        "final class Box {\n"
        "  init() { setup() }\n"
        "  var size = 1\n"
        "  func open() {}\n"
        "  struct Lid { func lift() {} }\n"
        "  func close() {}\n"
        "}\n"
        "func helper() {}\n"
        "let top = 1\n");
    EXPECT_EQ(nodes_of(parse),
              (Strings{"MODULE app::models", "STRUCT app::models::Point", "ENUM app::models::Color", "ENUM app::models::Tree",
                       "CLASS app::models::Store", "INTERFACE app::models::Api", "CLASS app::models::Box",
                       "METHOD app::models::Box::open", "STRUCT app::models::Box::Lid", "METHOD app::models::Box::Lid::lift",
                       "METHOD app::models::Box::close", "FUNCTION app::models::helper"}));
    // The initialiser makes no node, and its calls are not collected.
    EXPECT_TRUE(parse.calls.empty());
}

TEST(SwiftDeclarations, ExtensionsJoinTheExtendedName) {
    const FileParse parse = parse_swift_text(
        "class User {}\n"
        "extension User { func save() {} }\n"
        "struct Point {}\n"
        "extension Point { func move() {} }\n"
        "extension Foo.Bar { func baz() {} }\n");
    const NodeId user = id_of(node_kind::CLASS, "app::models::User");
    std::size_t user_records = 0;
    for (const Node& node : parse.nodes) user_records += node.id == user ? 1 : 0;
    EXPECT_EQ(user_records, 2u);
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD),
              (Strings{"app::models::User::save", "app::models::Point::move", "app::models::Foo.Bar::baz"}));
    // The extension of a struct is a CLASS apart from the STRUCT.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::STRUCT), Strings{"app::models::Point"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS),
              (Strings{"app::models::User", "app::models::User", "app::models::Point", "app::models::Foo.Bar"}));
}

// An extension node of a type declared elsewhere is marked, so that a name
// reaching it can mean the declaration; one that is the declaration's own
// node is not.
TEST(SwiftDeclarations, ExtensionsOfTypesDeclaredElsewhereAreMarked) {
    const auto cls = [](const char* name) { return id_of(node_kind::CLASS, std::string("app::models::") + name); };
    const struct {
        const char* source;
        std::vector<NodeId> marked;
    } cases[] = {
        {"extension Response { convenience init(code: Int) { self.init() } }", {cls("Response")}},
        {"extension Array where Element == UInt8 { func hex() {} }\nextension Array {}", {cls("Array")}},
        {"final class Response {}", {}},
        {"class User {}\nextension User { func save() {} }", {}},
        {"extension User { func save() {} }\nclass User {}", {}},
        // A struct's extension is a CLASS node apart from the STRUCT.
        {"struct Point {}\nextension Point { func move() {} }", {cls("Point")}},
        {"extension A {}\nextension B {}\nextension A {}", {cls("A"), cls("B")}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_swift_text(c.source).type_extensions, c.marked) << c.source;
}

TEST(SwiftDeclarations, Imports) {
    const FileParse parse =
        parse_swift_text("import UIKit\nimport struct Foo.Bar\n@testable import App\nfunc f() { import_x() }\n");
    EXPECT_EQ(imports_of(parse), (Strings{"app::models: Module(UIKit)", "app::models: Module(struct Foo.Bar)",
                                          "app::models: Module(@testable import App)"}));
}

TEST(SwiftCalls, QualifiersAndWalkOrder) {
    struct Case {
        std::string body;
        Strings calls;
    };
    const std::string m = "app::models::C::m -> ";
    const std::vector<Case> cases = {
        {"self.save()", {m + "Self(save)"}},
        {"repo.find(id)", {m + "Attr(repo,find)"}},
        {"a.b.c()", {m + "Complex(a.b,c)"}},
        {"super.go()", {m + "Complex(super,go)"}},
        {"print(x)", {m + "Bare(print)"}},
        {"makeHandler()(x)", {m + "Complex(makeHandler(),)", m + "Bare(makeHandler)"}},
        // Later statements first; arguments and closures are entered.
        {"a()\n b()", {m + "Bare(b)", m + "Bare(a)"}},
        {"outer(inner())", {m + "Bare(outer)", m + "Bare(inner)"}},
        {"items.map { x in convert(x) }", {m + "Attr(items,map)", m + "Bare(convert)"}},
        // Nested functions and types keep their calls.
        {"func local() { hidden() }\n class K { func k() { hidden() } }", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_swift_text("class C {\n  func m() {\n " + c.body + "\n  }\n}\n");
        EXPECT_EQ(calls_of(parse), c.calls) << c.body;
    }
    const FileParse top = parse_swift_text("func f() { g() }\ng()\n");
    EXPECT_EQ(calls_of(top), Strings{"app::models::f -> Bare(g)"});
}

TEST(SwiftDeclarations, EmptyBrokenAndDeepInput) {
    EXPECT_EQ(nodes_of(parse_swift_text("")), Strings{"MODULE app::models"});
    const FileParse broken = parse_swift_text("class A { func ok() {} }\nclass {\nfunc b( {\n");
    EXPECT_EQ(qnames_of_kind(broken, node_kind::METHOD), Strings{"app::models::A::ok"});

    std::string deep;
    constexpr int depth = 1000;
    for (int i = 0; i < depth; ++i) deep += "class C" + std::to_string(i) + " {\n";
    deep += "func f() { g() }\n";
    for (int i = 0; i < depth; ++i) deep += "}\n";
    const FileParse nested = parse_swift_text(deep);
    // Classes below the depth limit make no node; the call lands in the
    // deepest one that has.
    EXPECT_EQ(qnames_of_kind(nested, node_kind::CLASS).size(), max_definition_depth);
    EXPECT_EQ(nested.calls.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::swift_test
