/*
 * Checks what the Rust parser produces for one source file: its nodes, DEFINES and IMPLEMENTS
 * edges, navigation parents and names, call qualifiers and cells. Each test passes a short source
 * to the shared parse helper. That helper places the file at src/db.rs, so every qualified name
 * starts with src::db and the MODULE node always comes first. The support helpers turn the results
 * into strings for comparison. Table-driven cases print the source when a check fails, so the
 * failing case can be found.
 */
#include "parsers/code/rust/rust_parser.h"

#include <gtest/gtest.h>

#include "rust_test_support.h"

namespace tarnwick::rust_test {
namespace {

TEST(RustDeclarations, StructAndImplMethod) {
    // The impl block gets no node of its own, and its method is named under the struct it
    // implements.
    const FileParse parse = rust_test::parse("struct Db;\nimpl Db {\n    fn open() -> Self { Db::connect() }\n}\n");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE src::db", "STRUCT src::db::Db", "METHOD src::db::Db::open"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"src::db -> src::db::Db", "src::db::Db -> src::db::Db::open"}));
    const NodeId method = id_of(node_kind::METHOD, "src::db::Db::open");
    // The navigation parent is the struct's id, which is built from its kind and qualified name,
    // because no node exists for the impl block.
    EXPECT_EQ(parse.nav.parents.at(method), id_of(node_kind::STRUCT, "src::db::Db"));
    EXPECT_EQ(parse.nav.names.at(method), "open");
    // The body's Db::connect() becomes an Attr qualifier with receiver Db and name connect. It is
    // recorded with the method as the caller.
    EXPECT_EQ(calls_of(parse), (Strings{"src::db::Db::open -> Attr(Db,connect)"}));
    const Node* node = find_node(parse, node_kind::METHOD, "src::db::Db::open");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(cell_text(*node, cell_type::CODE), "fn open() -> Self { Db::connect() }");
    // The fn is on the source's third line yet reports start_line 2, so lines are counted from
    // zero here.
    EXPECT_EQ(cell_text(*node, cell_type::POSITION), R"({"file":"src/db.rs","start_line":2,"end_line":2})");
}

TEST(RustDeclarations, ItemsAndImplParents) {
    struct Case {
        std::string source;
        Strings nodes;    // after the MODULE node
        Strings defines;  // DEFINES edges
    };
    // A struct declared after its impl still gets the method. With impl &Foo, the method name
    // keeps "&Foo" and the module holds it. An impl or struct without a name yields nothing.
    const std::vector<Case> cases = {
        // The struct is found by the first pass, before any impl.
        {"impl Db { fn open() {} }\nstruct Db;\n",
         {"STRUCT src::db::Db", "METHOD src::db::Db::open"},
         {"src::db -> src::db::Db", "src::db::Db -> src::db::Db::open"}},
        {"struct Wrapper<T>(T);\nimpl<T> Wrapper<T> { fn get(&self) {} }\n",
         {"STRUCT src::db::Wrapper", "METHOD src::db::Wrapper::get"},
         {"src::db -> src::db::Wrapper", "src::db::Wrapper -> src::db::Wrapper::get"}},
        // A type of another file: the method's name carries it, the module holds it.
        {"impl fmt::Debug for other::Thing { fn fmt() {} }\n",
         {"METHOD src::db::other::Thing::fmt"},
         {"src::db -> src::db::other::Thing::fmt"}},
        {"struct Foo;\nimpl &Foo { fn r() {} }\n",
         {"STRUCT src::db::Foo", "METHOD src::db::&Foo::r"},
         {"src::db -> src::db::Foo", "src::db -> src::db::&Foo::r"}},
        {"enum Mode { A }\ntrait Repo { fn find(&self); }\nfn main() {}\n",
         {"ENUM src::db::Mode", "INTERFACE src::db::Repo", "FUNCTION src::db::main"},
         {"src::db -> src::db::Mode", "src::db -> src::db::Repo", "src::db -> src::db::main"}},
        // Two impl blocks, one parent; a name written twice forms one id twice.
        {"struct S;\nimpl S { fn a() {} }\nimpl S { fn a() {} const K: u8 = 1; type T = u8; }\n",
         {"STRUCT src::db::S", "METHOD src::db::S::a", "METHOD src::db::S::a"},
         {"src::db -> src::db::S", "src::db::S -> src::db::S::a", "src::db::S -> src::db::S::a"}},
        // Items out of the root's reach give nothing.
        {"mod tests { fn t() { x() } struct In; }\nfn outer() { fn nested() { hidden() } }\n"
         "union U { a: u32 }\ntype Alias = u8;\nmacro_rules! m { () => {} }\n",
         {"FUNCTION src::db::outer"},
         {"src::db -> src::db::outer"}},
        {"impl { fn lost() {} }\nstruct;\n", {}, {}},
    };
    // Each case lists only the nodes after MODULE src::db, so the loop puts the module in front
    // before comparing.
    for (const Case& c : cases) {
        const FileParse parse = rust_test::parse(c.source);
        Strings expected{"MODULE src::db"};
        expected.insert(expected.end(), c.nodes.begin(), c.nodes.end());
        EXPECT_EQ(nodes_of(parse), expected) << c.source;
        EXPECT_EQ(edges_of(parse, edge_category::DEFINES), c.defines) << c.source;
    }
    // Bodies inside a mod block or a nested fn add no calls, matching the nodes those items fail
    // to produce.
    EXPECT_TRUE(rust_test::parse("mod tests { fn t() { x() } }\nfn outer() { fn nested() { hidden() } }\n").calls.empty());
}

// An IMPLEMENTS edge needs the trait's name to match a local item. If the implementing type is not
// local, as with Vec<u8>, the module is the edge's source. A qualified trait path such as
// other::Repo matches nothing.
TEST(RustDeclarations, ImplementsEdgesToLocalTraits) {
    struct Case {
        std::string source;
        Strings implements;
    };
    const std::vector<Case> cases = {
        {"trait Repo {}\nstruct Db;\nimpl Repo for Db {}\n", {"src::db::Db -> src::db::Repo"}},
        {"struct Db;\nimpl Display for Db {}\n", {}},
        {"trait Repo {}\nimpl Repo for Vec<u8> {}\n", {"src::db -> src::db::Repo"}},
        {"trait Conv<T> {}\nenum E {}\nimpl Conv<u8> for E {}\n", {"src::db::E -> src::db::Conv"}},
        // The lookup holds structs and enums as well.
        {"struct Base;\nstruct Db;\nimpl Base for Db {}\n", {"src::db::Db -> src::db::Base"}},
        {"trait Repo {}\nimpl other::Repo for X {}\n", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = rust_test::parse(c.source);
        EXPECT_EQ(edges_of(parse, edge_category::IMPLEMENTS), c.implements) << c.source;
        // Every edge in these parses, DEFINES included, is Strong.
        for (const Edge& edge : parse.edges) EXPECT_EQ(edge.confidence, Confidence::Strong);
    }
}

// A constant whose value is a plain literal of a simple type, with no doc comment, gets no node. A
// doc comment, a call, a negative number, a char, a raw string or a missing value each make it a
// STATE_VAR.
TEST(RustDeclarations, ConstantsWorthANode) {
    struct Case {
        std::string source;
        bool state_var;
    };
    const std::vector<Case> cases = {
        {"const MAX: u32 = 10;\n", false},
        {"static NAME: &str = \"x\";\n", false},
        {"const F: f64 = 1.5;\n", false},
        {"const B: bool = true;\n", false},
        {"/// The most.\nconst MAX: u32 = 10;\n", true},
        {"/// The name.\nstatic NAME: &str = \"x\";\n", true},
        {"/** Block doc. */\nconst F: f64 = 1.5;\n", true},
        {"const TIMEOUT: Duration = Duration::from_secs(5);\n", true},
        {"const NEG: i32 = -1;\n", true},
        {"const C: char = 'c';\n", true},
        {"static RAW: &str = r\"x\";\n", true},
        {"static X: u32;\n", true},  // no value
        {"/// Not a licence.\n#[allow(dead_code)]\nconst A: u8 = 1;\n", true},
    };
    for (const Case& c : cases) {
        const FileParse parse = rust_test::parse(c.source);
        const Strings vars = qnames_of_kind(parse, node_kind::STATE_VAR);
        EXPECT_EQ(vars.size(), c.state_var ? 1u : 0u) << c.source;
        // Duration::from_secs(5) in a value adds no call, because constant values are never
        // scanned.
        EXPECT_TRUE(parse.calls.empty()) << c.source;  // values are not scanned
    }
    const FileParse parse = rust_test::parse("/// The most.\nconst MAX: u32 = 10;\n");
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES), (Strings{"src::db -> src::db::MAX"}));
    const Node* node = find_node(parse, node_kind::STATE_VAR, "src::db::MAX");
    ASSERT_NE(node, nullptr);
    // The DOC cell drops the "///" marker and the space after it.
    EXPECT_EQ(cell_text(*node, cell_type::DOC), "The most.");
}

// Order matters in these lists: compute comes before its argument other, but of two statements b
// comes before a. A macro's arguments, here f(x) inside println!, and a nested fn give no calls. A
// turbofish or a called result yields Complex with an empty name.
TEST(RustCalls, QualifiersOfOneBody) {
    struct Case {
        std::string statement;
        Strings calls;
    };
    const std::vector<Case> cases = {
        {"self.save();", {"Self(save)"}},
        {"repo.find(id);", {"Attr(repo,find)"}},
        {"self.repo.find(1);", {"Complex(self.repo,find)"}},
        {"Vec::new();", {"Attr(Vec,new)"}},
        {"crate::db::open();", {"Attr(crate::db,open)"}},
        {"compute(other());", {"Bare(compute)", "Bare(other)"}},
        {"make()();", {"Complex(make(),)", "Bare(make)"}},
        {"parse::<u32>(x);", {"Complex(parse::<u32>,)"}},
        {"println!(\"{}\", f(x));", {}},
        {"let f = || helper();", {"Bare(helper)"}},
        {"if ok { a() } else { b() }", {"Bare(b)", "Bare(a)"}},
        {"a(); b();", {"Bare(b)", "Bare(a)"}},
        {"fn nested() { hidden() }", {}},
        {"x.iter().map(|v| v.len());", {"Complex(x.iter(),map)", "Attr(v,len)", "Attr(x,iter)"}},
    };
    for (const Case& c : cases) {
        // Every statement is wrapped in fn f, so src::db::f is the caller each time.
        const FileParse parse = rust_test::parse("fn f() { " + c.statement + " }\n");
        Strings expected;
        for (const std::string& call : c.calls) expected.push_back("src::db::f -> " + call);
        EXPECT_EQ(calls_of(parse), expected) << c.statement;
    }
}

TEST(RustCalls, DeepNestingAndLongChains) {
    // Each of the 20000 nested g( calls is kept, so nesting depth drops none.
    constexpr int depth = 20000;
    std::string nested = "fn f() { ";
    for (int i = 0; i < depth; ++i) nested += "g(";
    for (int i = 0; i < depth; ++i) nested += ")";
    nested += "; }\n";
    EXPECT_EQ(rust_test::parse(nested).calls.size(), static_cast<std::size_t>(depth));

    // A long chain keeps each receiver text bounded.
    std::string chain = "fn f() { a";
    // Each .b() in the chain is counted once, 20000 in all.
    for (int i = 0; i < depth; ++i) chain += ".b()";
    chain += "; }\n";
    const FileParse parse = rust_test::parse(chain);
    ASSERT_EQ(parse.calls.size(), static_cast<std::size_t>(depth));
    for (const auto& [caller, qualifier] : parse.calls) {
        if (const auto* complex = std::get_if<ComplexReceiverCall>(&qualifier)) {
            // A Complex receiver's text is capped at 256 characters however long the chain before
            // it.
            EXPECT_LE(complex->receiver.size(), 256u);
        }
    }
}

TEST(RustDeclarations, EmptyFileIsTheModuleNodeAlone) {
    const FileParse parse = rust_test::parse("");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE src::db"}));
    // The module's navigation name is the file stem "db", not the full qualified name.
    EXPECT_EQ(parse.nav.names.at(parse.nodes[0].id), "db");
    EXPECT_TRUE(parse.edges.empty() && parse.calls.empty() && parse.imports.empty() && parse.unresolved.empty());
}

}  // namespace
}  // namespace tarnwick::rust_test
