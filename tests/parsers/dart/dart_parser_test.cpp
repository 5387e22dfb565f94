/*
 * Tests the Dart parser by running Dart source through parse_dart and comparing the resulting
 * nodes, DEFINES edges, unresolved base references, imports and cells against expected strings
 * built by the parse_test_support helpers. parse_dart_file derives the module path from the
 * relative path, so each test only states the source. Base classes are never edges here: they
 * travel as unresolved references for the linker, which base_edges turns into readable lines. Two
 * helpers are also called directly: add_dart_base_ref, with hand-made type strings, and
 * dart_import_path, with single directives.
 */
#include "parsers/code/dart/dart_parser.h"

#include <gtest/gtest.h>

#include "parsers/code/dart/dart_syntax.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::parse_test {
namespace {

// With the default path "lib/cart.dart" the module is "lib::cart", which is why most expected
// qualified names start with that prefix.
FileParse parse_dart_file(std::string_view source, std::string_view rel_path = "lib/cart.dart") {
    return parsed_or_empty(parse_dart(SharedText(source), rel_path, module_path_of(rel_path), kRepo));
}

// The bases of one class, left to the linker as references by name:
// "CATEGORY Name". The parser itself makes no base edge.
Strings base_edges(const FileParse& parse, NodeId from) {
    // Checked for every edge, not only those of the class, so a base edge emitted by the parser
    // itself fails every test that calls this helper.
    for (const Edge& edge : parse.edges) EXPECT_EQ(edge.category, edge_category::DEFINES);
    Strings out;
    for (const UnresolvedRef& ref : parse.unresolved) {
        if (ref.from != from) continue;
        // Each reference must also name its enclosing MODULE node, so the linker can resolve the
        // base name from the file's scope.
        EXPECT_EQ(parse.nav.kinds.at(ref.from_module), node_kind::MODULE);
        // Any category other than the two base categories prints as "OTHER", so an unexpected
        // category shows up as a mismatch instead of being dropped.
        const std::string category = ref.category == edge_category::INHERITS_FROM ? "INHERITS_FROM"
                                     : ref.category == edge_category::IMPLEMENTS  ? "IMPLEMENTS"
                                                                                  : "OTHER";
        // std::get throws std::bad_variant_access if a reference from this class carries a
        // qualifier other than BareCall, which ends the test with an error.
        out.push_back(category + " " + std::get<BareCall>(ref.qualifier).name);
    }
    return out;
}

TEST(DartDeclarations, ClassWithBasesMixinsAndInterfaces) {
    // Type arguments are dropped from base names, and mixins from the with clause are reported as
    // IMPLEMENTS, like the implements list.
    const FileParse parse = parse_dart_file("class Cart extends Base<T> with Mixin1, Mixin2<U> implements Iface {}\n");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE lib::cart", "CLASS lib::cart::Cart"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES), (Strings{"lib::cart -> lib::cart::Cart"}));
    EXPECT_EQ(base_edges(parse, id_of(node_kind::CLASS, "lib::cart::Cart")),
              (Strings{"INHERITS_FROM Base", "IMPLEMENTS Mixin1", "IMPLEMENTS Mixin2", "IMPLEMENTS Iface"}));
    // Class headers and empty bodies record no calls.
    EXPECT_TRUE(parse.calls.empty());
}

TEST(DartDeclarations, ClassWithAMethod) {
    const FileParse parse = parse_dart_file("class A extends B { void m() {} }\n", "lib/shop.dart");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE lib::shop", "CLASS lib::shop::A", "METHOD lib::shop::A::m"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"lib::shop -> lib::shop::A", "lib::shop::A -> lib::shop::A::m"}));
    EXPECT_EQ(base_edges(parse, id_of(node_kind::CLASS, "lib::shop::A")), (Strings{"INHERITS_FROM B"}));
    const Node* method = find_node(parse, node_kind::METHOD, "lib::shop::A::m");
    ASSERT_NE(method, nullptr);
    // The CODE cell is the method's exact source text, signature plus body, with no surrounding
    // class text.
    EXPECT_EQ(cell_text(*method, cell_type::CODE), "void m() {}");
    // The method's parent in nav is the class node, which matches the second DEFINES edge above.
    EXPECT_EQ(parse.nav.parents.at(method->id), id_of(node_kind::CLASS, "lib::shop::A"));
}

TEST(DartDeclarations, BaseNames) {
    struct Case {
        std::string source;
        Strings refs;
    };
    const std::vector<Case> cases = {
        // Only a mixin clause: no superclass reference.
        {"class A with M {}\n", {"IMPLEMENTS M"}},
        // A prefixed base keeps its last name.
        {"class A extends p.Base {}\n", {"INHERITS_FROM Base"}},
        {"class A extends p.Base<T> with M {}\n", {"INHERITS_FROM Base", "IMPLEMENTS M"}},
        // Interface and mixin lists take every type they hold; an import
        // prefix is no type of its own.
        {"class A implements I1, p.I2<X> {}\n", {"IMPLEMENTS I1", "IMPLEMENTS I2"}},
        {"class A extends B with p.M, N implements q.I {}\n",
         {"INHERITS_FROM B", "IMPLEMENTS M", "IMPLEMENTS N", "IMPLEMENTS I"}},
        {"abstract class A {}\n", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_dart_file(c.source);
        // Every case declares a class named A, so the same id is looked up each time; the empty
        // expectation for the abstract class shows that a class without bases gives no references.
        EXPECT_EQ(base_edges(parse, id_of(node_kind::CLASS, "lib::cart::A")), c.refs) << c.source;
    }
    FileParse direct;
    for (const std::string type : {"Base<T>", " p.Base ", "a:b", "List<Map<K, V>>", "<T>", " "})
        add_dart_base_ref(type, edge_category::IMPLEMENTS, 1, 2, direct);
    EXPECT_EQ(refs_of(direct, edge_category::IMPLEMENTS),
              (Strings{"?1 -> Bare(Base)", "?1 -> Bare(Base)", "?1 -> Bare(b)", "?1 -> Bare(List)"}));
    // add_dart_base_ref writes only unresolved references and never an edge.
    EXPECT_TRUE(direct.edges.empty());
}

TEST(DartDeclarations, MembersAndTopLevelForms) {
    const FileParse parse = parse_dart_file(
        "enum Color { red, green }\n"
        "mixin Mx {}\n"
        "extension E on String {}\n"
        "typedef F = int Function();\n"
        "var counter = 0;\n"
        "int get total => 1;\n"
        "class Cart {\n"
        "  final Dio _dio;\n"
        "  Cart(this._dio);\n"
        "  factory Cart.empty() => Cart(Dio());\n"
        "  int get count => 1;\n"
        "  set count(int v) {}\n"
        "  bool operator ==(Object o) => true;\n"
        "  /// Loads the cart.\n"
        "  @override\n"
        "  Future<void> load() async {\n"
        "    await refresh();\n"
        "  }\n"
        "  static Cart of(int id) => Cart(Dio());\n"
        "  void abstractOne();\n"
        "}\n"
        "void main() {\n"
        "  run();\n"
        "}\n");
    // Only the enum, the class, two of its methods and main become nodes. The mixin, extension,
    // typedef, var with a literal, getters, setter, constructors, operator and the body-less
    // method all make none.
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE lib::cart", "ENUM lib::cart::Color", "CLASS lib::cart::Cart",
                                        "METHOD lib::cart::Cart::load", "METHOD lib::cart::Cart::of",
                                        "FUNCTION lib::cart::main"}));
    const Node* load = find_node(parse, node_kind::METHOD, "lib::cart::Cart::load");
    ASSERT_NE(load, nullptr);
    // Signature and body together, the documentation above the annotation.
    EXPECT_EQ(cell_text(*load, cell_type::CODE), "Future<void> load() async {\n    await refresh();\n  }");
    // start_line 15 is zero-based and points at the signature line, not the doc comment or the
    // @override annotation above it.
    EXPECT_EQ(cell_text(*load, cell_type::POSITION), R"({"file":"lib/cart.dart","start_line":15,"end_line":17})");
    // The "///" marker is stripped, and the doc is found even with an annotation between it and
    // the signature.
    EXPECT_EQ(cell_text(*load, cell_type::DOC), "Loads the cart.");
    const Node* main = find_node(parse, node_kind::FUNCTION, "lib::cart::main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(cell_text(*main, cell_type::CODE), "void main() {\n  run();\n}");
    // await refresh() and run() appear in no calls list: calls inside these bodies are not
    // recorded.
    EXPECT_TRUE(parse.calls.empty());
}

TEST(DartDeclarations, FunctionsSpanTheirBodies) {
    // A top-level function is its signature and the body after it, as a
    // method is: block and arrow bodies, past a comment between the two.
    const FileParse parse = parse_dart_file(
        "int f() {\n"            // 0
        "  return 1;\n"
        "}\n"
        "int g() => 2;\n"        // 3
        "int get total => 1;\n"  // 4
        "external int h();\n"    // 5
        "int k() // why\n"       // 6
        "{\n"
        "  return 3;\n"
        "}\n"
        "class A {\n"            // 10
        "  int m() {\n"          // 11
        "    return 1;\n"
        "  }\n"
        "  int n() => 2;\n"      // 14
        "  int p() // why\n"     // 15
        "  {}\n"
        "}\n");
    // Getters make no node, at the top level as in a class.
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE lib::cart", "FUNCTION lib::cart::f", "FUNCTION lib::cart::g",
                                        "FUNCTION lib::cart::h", "FUNCTION lib::cart::k", "CLASS lib::cart::A",
                                        "METHOD lib::cart::A::m", "METHOD lib::cart::A::n",
                                        "METHOD lib::cart::A::p"}));
    struct Case {
        NodeKind kind;
        std::string qname, code;
        int start, end;
    };
    // In k and p the "// why" comment between signature and body stays in the CODE text, and the
    // span reaches the closing brace.
    const std::vector<Case> cases = {
        {node_kind::FUNCTION, "lib::cart::f", "int f() {\n  return 1;\n}", 0, 2},
        {node_kind::METHOD, "lib::cart::A::m", "int m() {\n    return 1;\n  }", 11, 13},
        {node_kind::FUNCTION, "lib::cart::g", "int g() => 2;", 3, 3},
        {node_kind::METHOD, "lib::cart::A::n", "int n() => 2;", 14, 14},
        {node_kind::FUNCTION, "lib::cart::k", "int k() // why\n{\n  return 3;\n}", 6, 9},
        {node_kind::METHOD, "lib::cart::A::p", "int p() // why\n  {}", 15, 16},
        // Without a body: the signature alone.
        {node_kind::FUNCTION, "lib::cart::h", "int h()", 5, 5},
    };
    for (const Case& c : cases) {
        const Node* node = find_node(parse, c.kind, c.qname);
        ASSERT_NE(node, nullptr) << c.qname;
        EXPECT_EQ(cell_text(*node, cell_type::CODE), c.code) << c.qname;
        // location_json takes unsigned line numbers, hence the casts from the int fields of Case.
        EXPECT_EQ(cell_text(*node, cell_type::POSITION),
                  location_json("lib/cart.dart", static_cast<std::uint32_t>(c.start),
                                static_cast<std::uint32_t>(c.end)))
            << c.qname;
    }
}

TEST(DartDeclarations, Imports) {
    const FileParse parse = parse_dart_file(
        "import 'package:flutter/material.dart';\n"
        "import \"package:flutter/material.dart\";\n"
        "import 'package:http/http.dart' as http;\n"
        "import 'src/a.dart' show A hide B;\n"
        "export 'src/b.dart';\n"
        "library shop;\n"
        "part 'cart.g.dart';\n");
    // Only the opening quote is stripped, so the text after the closing quote, such as "' as
    // http", remains in the path. Duplicate imports are both kept, while export, library and part
    // directives add no import.
    EXPECT_EQ(imports_of(parse), (Strings{"lib::cart: Module(package:flutter/material.dart)",
                                          "lib::cart: Module(package:flutter/material.dart)",
                                          "lib::cart: Module(package:http/http.dart' as http)",
                                          "lib::cart: Module(src/a.dart' show A hide B)"}));
    // A repeated keyword and extra semicolons still give "x.dart", and outer blanks are trimmed.
    // Non-import directives give nullopt, while "import ;" gives an empty path that is present.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"import import 'x.dart';;", "x.dart"},
        {"  import 'y.dart' ; ", "y.dart"},
        {"impor", std::nullopt},
        {"export 'z.dart';", std::nullopt},
        {"import ;", ""},
        {"import", "import"},  // "import " with its blank is what is removed
    };
    for (const auto& [directive, path] : cases) EXPECT_EQ(dart_import_path(directive), path) << directive;
}

TEST(DartDeclarations, ConstantsByTheirValueAndDocumentation) {
    struct Case {
        std::string source;
        Strings nodes;  // after the MODULE node
        std::optional<std::string> doc;
    };
    // A const initialized with a plain literal (number, bool, null, string, hex or double) makes
    // no node unless it has a /// doc. A final or const with a call, list, expression or
    // identifier does make a STATE_VAR. In a multi-declarator list, only the non-literal
    // declarator counts.
    const std::vector<Case> cases = {
        {"const retries = 3;\n", {}, std::nullopt},
        {"/// How often to retry.\nconst retries = 3;\n", {"STATE_VAR lib::cart::retries"}, "How often to retry."},
        {"final client = Dio();\n", {"STATE_VAR lib::cart::client"}, std::nullopt},
        {"const a = 1, b = Foo();\n", {"STATE_VAR lib::cart::b"}, std::nullopt},
        {"const t = true;\nconst f = false;\nconst n = null;\nconst s = 'x';\nconst h = 0xFF;\nconst d = 1.5;\n",
         {}, std::nullopt},
        {"const list = [1, 2];\nconst sum = 1 + 2;\nconst alias = other;\n",
         {"STATE_VAR lib::cart::list", "STATE_VAR lib::cart::sum", "STATE_VAR lib::cart::alias"}, std::nullopt},
        // The documentation above one list is not the next list's.
        {"/// Doc.\nconst a = 1;\nconst b = 2;\n", {"STATE_VAR lib::cart::a"}, "Doc."},
        {"// TODO: tune\nconst a = 1;\n", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_dart_file(c.source);
        Strings expected{"MODULE lib::cart"};
        expected.insert(expected.end(), c.nodes.begin(), c.nodes.end());
        EXPECT_EQ(nodes_of(parse), expected) << c.source;
        // Index 1 exists only when a STATE_VAR was made, so the doc check is skipped for cases
        // that expect none.
        if (parse.nodes.size() > 1) {
            EXPECT_EQ(cell_text(parse.nodes[1], cell_type::DOC), c.doc) << c.source;
        }
    }
    const FileParse documented = parse_dart_file("/// Retries.\nconst retries = 3;\n");
    ASSERT_EQ(documented.nodes.size(), 2u);
    // The CODE cell holds the declarator alone, "retries = 3", without const or the semicolon, and
    // this documented constant carries three cells.
    EXPECT_EQ(cell_text(documented.nodes[1], cell_type::CODE), "retries = 3");
    EXPECT_EQ(documented.nodes[1].cells.size(), 3u);
}

TEST(DartDeclarations, EmptyBrokenAndDeepInput) {
    EXPECT_EQ(nodes_of(parse_dart_file("")), (Strings{"MODULE lib::cart"}));
    // The unnamed class after the first one adds nothing, but it does not remove what was parsed
    // before it.
    EXPECT_EQ(nodes_of(parse_dart_file("class A { void ok() {} }\nclass {\n")),
              (Strings{"MODULE lib::cart", "CLASS lib::cart::A", "METHOD lib::cart::A::ok"}));
    constexpr int depth = 3000;
    // The call is wrapped in 3000 "[(" pairs on each side, so the endpoint lies about 6000
    // brackets deep inside a method body.
    std::string source = "class A {\n  void m() {\n    f(";
    for (int i = 0; i < depth; ++i) source += "[(";
    source += "_dio.get('/deep')";
    for (int i = 0; i < depth; ++i) source += ")]";
    source += ");\n  }\n}\n";
    const FileParse parse = parse_dart_file(source);
    // The client call is still detected at that depth, giving one GET endpoint for "/deep".
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ENDPOINT), (Strings{"endpoint:GET:/deep"}));
}

}  // namespace
}  // namespace tarnwick::parse_test
