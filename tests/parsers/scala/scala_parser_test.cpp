#include "parsers/code/scala/scala_parser.h"

#include <gtest/gtest.h>

#include "parsers/code/frame/frame_syntax.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::scala_test {
namespace {

using namespace parse_test;

FileParse parse_scala_text(std::string_view source) {
    return parsed_or_empty(parse_scala(SharedText(source), "src/shop/Api.scala", "src::shop::Api", kRepo));
}

TEST(ScalaDeclarations, NestedTypesMethodsAndCalls) {
    const FileParse parse = parse_scala_text(
        "object Api {\n"
        "  class Handler { def run(): Unit = log(\"x\") }\n"
        "  trait Repo { def find(id: Int): User }\n"
        "  def after(): Unit = {}\n"
        "}\n"
        "def main(): Unit = log(\"x\")\n"
        "val x = compute()\n");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE src::shop::Api", "CLASS src::shop::Api::Api", "CLASS src::shop::Api::Api::Handler",
                                        "METHOD src::shop::Api::Api::Handler::run", "INTERFACE src::shop::Api::Api::Repo",
                                        "METHOD src::shop::Api::Api::after", "FUNCTION src::shop::Api::main"}));
    EXPECT_EQ(calls_of(parse), (Strings{"src::shop::Api::Api::Handler::run -> Self(log)", "src::shop::Api::main -> Bare(log)"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES).size(), 6u);
}

TEST(ScalaDeclarations, CompanionsAndCaseTypesShareKinds) {
    const FileParse parse = parse_scala_text(
        "case class Cart(items: List[Item])\nobject Cart { def empty = Cart(Nil) }\ncase object Done\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS),
              (Strings{"src::shop::Api::Cart", "src::shop::Api::Cart", "src::shop::Api::Done"}));
    EXPECT_EQ(calls_of(parse), Strings{"src::shop::Api::Cart::empty -> Self(Cart)"});
}

TEST(ScalaDeclarations, ExtendsAndMixins) {
    struct Case {
        std::string source;
        Strings inherits;
        Strings implements;
    };
    const std::string a = "src::shop::Api::A -> ";
    const std::vector<Case> cases = {
        {"class A extends B with C", {a + "Bare(B)"}, {a + "Bare(C)"}},
        {"class A extends B(c) with C with D", {a + "Bare(B)"}, {a + "Bare(C)", a + "Bare(D)"}},
        {"class A extends E(c) with F", {a + "Bare(E)"}, {a + "Bare(F)"}},
        {"class A extends Repository[User]", {a + "Bare(Repository)"}, {}},
        {"trait A extends scala.collection.AbstractSeq[Int]", {a + "Bare(AbstractSeq)"}, {}},
        {"object A extends App", {a + "Bare(App)"}, {}},
        {"class A", {}, {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_scala_text(c.source + "\n");
        EXPECT_EQ(refs_of(parse, edge_category::INHERITS_FROM), c.inherits) << c.source;
        EXPECT_EQ(refs_of(parse, edge_category::IMPLEMENTS), c.implements) << c.source;
        for (const UnresolvedRef& ref : parse.unresolved) EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "src::shop::Api"));
    }
    // A nested type's references still name the file's module.
    const FileParse nested = parse_scala_text("object O { class I extends Base }\n");
    EXPECT_EQ(refs_of(nested, edge_category::INHERITS_FROM), Strings{"src::shop::Api::O::I -> Bare(Base)"});
    EXPECT_EQ(nested.unresolved.at(0).from_module, id_of(node_kind::MODULE, "src::shop::Api"));
}

TEST(ScalaCalls, QualifiersAndExclusions) {
    struct Case {
        std::string body;
        Strings calls;
    };
    const std::string m = "src::shop::Api::S::m -> ";
    const std::vector<Case> cases = {
        {"this.save(x)", {m + "Self(save)"}},
        {"repo.save(x)", {m + "Attr(repo,save)"}},
        {"this.repo.save(x)", {m + "Complex(this.repo,save)"}},
        {"parse[Int](s)", {m + "Complex(parse[Int],)"}},
        {"f(a)(b)", {m + "Complex(f(a),)", m + "Self(f)"}},
        {"xs.map(x => fmt(x))", {m + "Attr(xs,map)"}},
        {"def inner() = hidden()\n class K { def k() = hidden() }\n object O { hidden() }", {}},
        {"a()\n b()", {m + "Self(b)", m + "Self(a)"}},
    };
    for (const Case& c : cases) {
        const FileParse parse = parse_scala_text("class S {\n  val v = init()\n  def m() = {\n " + c.body + "\n  }\n}\n");
        EXPECT_EQ(calls_of(parse), c.calls) << c.body;
        EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD), Strings{"src::shop::Api::S::m"}) << c.body;
    }
}

TEST(ScalaDeclarations, PackagesAndImports) {
    const FileParse parse = parse_scala_text(
        "package shop.cart\nimport shop.cart.{Cart, Item => CartItem}\nimport shop.util._\n");
    EXPECT_EQ(imports_of(parse), (Strings{"src::shop::Api: Module(shop.cart)", "src::shop::Api: Module(shop.cart.{Cart, Item => CartItem})",
                                          "src::shop::Api: Module(shop.util._)"}));
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::PACKAGE).empty());

    const FileParse braced = parse_scala_text("package shop {\n  class Hidden\n}\n");
    EXPECT_EQ(imports_of(braced), Strings{"src::shop::Api: Module(shop {\n  class Hidden\n})"});
    EXPECT_TRUE(qnames_of_kind(braced, node_kind::CLASS).empty());
}

TEST(ScalaDeclarations, EmptyBrokenAndDeepInput) {
    EXPECT_EQ(nodes_of(parse_scala_text("")), Strings{"MODULE src::shop::Api"});
    const FileParse broken = parse_scala_text("class A { def ok() = 1 }\nclass { def (\n");
    EXPECT_EQ(qnames_of_kind(broken, node_kind::METHOD), Strings{"src::shop::Api::A::ok"});

    std::string deep;
    constexpr int depth = 1000;
    for (int i = 0; i < depth; ++i) deep += "object O" + std::to_string(i) + " {\n";
    deep += "def f() = g()\n";
    for (int i = 0; i < depth; ++i) deep += "}\n";
    const FileParse nested = parse_scala_text(deep);
    // Objects below the depth limit make no node; the call lands in the
    // deepest one that has.
    EXPECT_EQ(qnames_of_kind(nested, node_kind::CLASS).size(), max_definition_depth);
    EXPECT_EQ(nested.calls.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::scala_test
