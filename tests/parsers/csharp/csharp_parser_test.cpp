/*
 * Tests the C# parser by feeding it short source strings and checking the nodes, edges, imports,
 * calls and unresolved references it yields. Every test goes through parse_cs, which calls
 * parse_csharp with a fixed file path, module path and repository. A name declared outside any
 * namespace is therefore qualified under "src::Orders". The test-support helpers render results as
 * sorted or ordered strings for comparison. id_of derives an id from kind and qualified name
 * alone, so expected ids can be built without the parse and two nodes alike in both share one id.
 */
#include "parsers/code/csharp/csharp_parser.h"

#include <gtest/gtest.h>

#include "parsers/parse_test_support.h"

namespace tarnwick::csharp_test {
namespace {

using namespace parse_test;

// Every test here keeps the defaults, so the module node is "src::Orders" with name "Orders", and
// each unqualified type lands directly beneath it.
FileParse parse_cs(std::string_view source, std::string_view path = "src/Orders.cs",
                   std::string_view module_path = "src::Orders") {
    return parsed_or_empty(parse_csharp(SharedText(source), path, module_path, kRepo));
}

// A dotted block namespace becomes one PACKAGE whose qualified name joins the segments with "::"
// and whose short name is the last segment. The module CONTAINS it, it DEFINES the class, and the
// class's navigation parent is the package.
TEST(CsharpDeclarations, BlockNamespaceNamesItsTypes) {
    const FileParse parse = parse_cs("namespace Shop.Orders { public class OrderService { } }");
    // Built from kind and qualified name only, so this id matches the parser's own id for the same
    // package.
    const NodeId package = id_of(node_kind::PACKAGE, "Shop::Orders");
    ASSERT_NE(find_node(parse, node_kind::PACKAGE, "Shop::Orders"), nullptr);
    EXPECT_EQ(parse.nav.names.at(package), "Orders");
    EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), Strings{"src::Orders -> Shop::Orders"});
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES), Strings{"Shop::Orders -> Shop::Orders::OrderService"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), Strings{"Shop::Orders::OrderService"});
    EXPECT_EQ(parse.nav.parents.at(id_of(node_kind::CLASS, "Shop::Orders::OrderService")), package);
}

// A file-scoped namespace owns everything after its line. The using before it attaches to the
// module, and the one after it attaches to the package, as checked below.
TEST(CsharpDeclarations, FileScopedNamespaceScopesTheRestOfTheFile) {
    const FileParse parse = parse_cs(
        "using System;\n"
        "namespace Shop.Orders;\n"
        "using Shop.Billing;\n"
        "public class OrderService { void Place() { } }\n"
        "interface IOrders { }\n");
    EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), Strings{"src::Orders -> Shop::Orders"});
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"Shop::Orders -> Shop::Orders::OrderService", "Shop::Orders::OrderService -> Shop::Orders::OrderService::Place",
                       "Shop::Orders -> Shop::Orders::IOrders"}));
    // A one-segment using becomes a Module import; a dotted one splits into the leading part and
    // the last segment, with a trailing 0.
    EXPECT_EQ(imports_of(parse), (Strings{"src::Orders: Module(System)", "Shop::Orders: Symbol(Shop,Billing,0)"}));
    // The PACKAGE node's cells are those of the namespace line itself.
    const Node* package = find_node(parse, node_kind::PACKAGE, "Shop::Orders");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(cell_text(*package, cell_type::CODE), "namespace Shop.Orders;");
}

TEST(CsharpDeclarations, ScopesOfTypesAndNamespaces) {
    struct Case {
        std::string source;
        Strings packages;
        Strings types;  // every type node, in node order
        Strings contains;
    };
    // Nested block namespaces do not chain their names: B is "B", not "A::B", and its class is
    // "B::C", though A still CONTAINS B. A positional record is listed among the types because it
    // comes out as a CLASS.
    const std::vector<Case> cases = {
        {"public class Tools { }", {}, {"src::Orders::Tools"}, {}},
        {"namespace A { namespace B { class C { } } }", {"A", "B"}, {"B::C"}, {"src::Orders -> A", "A -> B"}},
        {"namespace A.B { class Outer { struct Inner { } enum E { X } } interface I { } record R(int X); }",
         {"A::B"},
         {"A::B::Outer", "A::B::Outer::Inner", "A::B::Outer::E", "A::B::I", "A::B::R"},
         {"src::Orders -> A::B"}},
        // A namespace without a name is skipped with what it holds.
        {"namespace { class Lost { } }", {}, {}, {}},
        // Delegates and top-level statements are no declarations of ours.
        {"delegate void D(); var x = Make(); Console.WriteLine(x);", {}, {}, {}},
    };
    // Each case checks packages, type nodes in node order, CONTAINS edges, and that no calls were
    // recorded.
    for (const Case& c : cases) {
        const FileParse parse = parse_cs(c.source);
        EXPECT_EQ(qnames_of_kind(parse, node_kind::PACKAGE), c.packages) << c.source;
        Strings types;
        for (const Node& node : parse.nodes) {
            const NodeKind kind = parse.nav.kinds.at(node.id);
            if (kind == node_kind::CLASS || kind == node_kind::STRUCT || kind == node_kind::INTERFACE ||
                kind == node_kind::ENUM)
                types.push_back(parse.nav.qnames.at(node.id));
        }
        EXPECT_EQ(types, c.types) << c.source;
        EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), c.contains) << c.source;
        // Calls outside any method, such as top-level statements, are not recorded.
        EXPECT_TRUE(parse.calls.empty()) << c.source;
    }
    // A record with a body also maps to CLASS, so C and R share that kind while the other three
    // keywords each get their own.
    const FileParse kinds = parse_cs("class C { } record R { } struct S { } interface I { } enum E { }");
    EXPECT_EQ(qnames_of_kind(kinds, node_kind::CLASS), (Strings{"src::Orders::C", "src::Orders::R"}));
    EXPECT_EQ(qnames_of_kind(kinds, node_kind::STRUCT), Strings{"src::Orders::S"});
    EXPECT_EQ(qnames_of_kind(kinds, node_kind::INTERFACE), Strings{"src::Orders::I"});
    EXPECT_EQ(qnames_of_kind(kinds, node_kind::ENUM), Strings{"src::Orders::E"});
}

TEST(CsharpDeclarations, NamespaceNamesAreTheirLastSegment) {
    // Every PACKAGE as "qname = name", and the type inside it. Short names
    // (the undotted ones above all) once came out with their first byte
    // cleared: "\0hop" for Shop.
    struct Case {
        std::string source;
        Strings packages;
        std::string type;
    };
    const std::vector<Case> cases = {
        {"namespace Shop { class Cart {} }", {"Shop = Shop"}, "Shop::Cart"},
        {"namespace A {}", {"A = A"}, ""},
        {"namespace Shop.Orders { class Cart {} }", {"Shop::Orders = Orders"}, "Shop::Orders::Cart"},
        {"namespace Contoso.Commerce.Fulfillment.Warehouse { class Cart {} }",
         {"Contoso::Commerce::Fulfillment::Warehouse = Warehouse"},
         "Contoso::Commerce::Fulfillment::Warehouse::Cart"},
        {"namespace ContosoCommerceFulfillmentWarehouse { class Cart {} }",
         {"ContosoCommerceFulfillmentWarehouse = ContosoCommerceFulfillmentWarehouse"},
         "ContosoCommerceFulfillmentWarehouse::Cart"},
        {"namespace Shop { namespace Inner.Core { class Cart {} } }", {"Shop = Shop", "Inner::Core = Core"},
         "Inner::Core::Cart"},
        {"namespace Shop;\nclass Cart {}\n", {"Shop = Shop"}, "Shop::Cart"},
        {"namespace Shop.Orders;\nclass Cart {}\n", {"Shop::Orders = Orders"}, "Shop::Orders::Cart"},
    };
    // Pairs each package's qualified name with its stored short name. For
    // Contoso.Commerce.Fulfillment.Warehouse this gives "Contoso::Commerce::Fulfillment::Warehouse
    // = Warehouse".
    for (const Case& c : cases) {
        const FileParse parse = parse_cs(c.source);
        Strings packages;
        for (const std::string& qname : qnames_of_kind(parse, node_kind::PACKAGE))
            packages.push_back(qname + " = " + parse.nav.names.at(id_of(node_kind::PACKAGE, qname)));
        EXPECT_EQ(packages, c.packages) << c.source;
        // A case with no type, such as an empty namespace, checks its packages only.
        if (c.type.empty()) continue;
        EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), Strings{c.type}) << c.source;
        EXPECT_EQ(parse.nav.names.at(id_of(node_kind::CLASS, c.type)), "Cart") << c.source;
    }
}

// With no source there is just the module node, with an empty CODE cell and no edges or imports.
TEST(CsharpDeclarations, EmptyFileIsOnlyItsModule) {
    const FileParse parse = parse_cs("");
    ASSERT_EQ(parse.nodes.size(), 1u);
    EXPECT_EQ(parse.nav.qnames.at(parse.nodes[0].id), "src::Orders");
    EXPECT_EQ(parse.nav.names.at(parse.nodes[0].id), "Orders");
    EXPECT_EQ(cell_text(parse.nodes[0], cell_type::CODE), "");
    EXPECT_TRUE(parse.edges.empty());
    EXPECT_TRUE(parse.imports.empty());
}

// Static and global usings import like plain ones. An alias using imports nothing. A module of
// several segments is joined with "::", so Shop.Core.Guard gives "Shop::Core" and "Guard". A using
// inside a block namespace attaches to that namespace.
TEST(CsharpDeclarations, UsingDirectives) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"using System.Linq;", {"src::Orders: Symbol(System,Linq,0)"}},
        {"using System;", {"src::Orders: Module(System)"}},
        {"using static System.Math;", {"src::Orders: Symbol(System,Math,0)"}},
        {"global using System.Text;", {"src::Orders: Symbol(System,Text,0)"}},
        {"global using static Shop.Core.Guard;", {"src::Orders: Symbol(Shop::Core,Guard,0)"}},
        {"using Json = Newtonsoft.Json;", {}},
        {"namespace App { using Shop.Core; }", {"App: Symbol(Shop,Core,0)"}},
    };
    for (const auto& [source, imports] : cases) EXPECT_EQ(imports_of(parse_cs(source)), imports) << source;
}

// Base types are reduced to their simple name: qualifiers and generic arguments are dropped, and a
// record's base-constructor call counts as its base type. Each case sorts both lists, because here
// only the combined set matters; the split between the two categories is checked after the loop.
TEST(CsharpDeclarations, BaseTypes) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"class A : Base, IDisposable, System.ICloneable, IList<int> { }",
         {"src::Orders::A -> Bare(Base)", "src::Orders::A -> Bare(IDisposable)", "src::Orders::A -> Bare(ICloneable)",
          "src::Orders::A -> Bare(IList)"}},
        {"class B : Item { }", {"src::Orders::B -> Bare(Item)"}},
        {"enum E : byte { X }", {"src::Orders::E -> Bare(byte)"}},
        {"interface IRepo : IQueryable<User>, Shop.Core.IEntity { }", {"src::Orders::IRepo -> Bare(IQueryable)", "src::Orders::IRepo -> Bare(IEntity)"}},
        // A record's base-constructor call names the base type, not the call.
        {"record R(int X) : Base(X), IThing;", {"src::Orders::R -> Bare(Base)", "src::Orders::R -> Bare(IThing)"}},
        {"record struct P(int X) : IPoint;", {"src::Orders::P -> Bare(IPoint)"}},
        {"class C { }", {}},
    };
    for (const auto& [source, refs] : cases) {
        const FileParse parse = parse_cs(source);
        Strings all = refs_of(parse, edge_category::INHERITS_FROM);
        const Strings implements = refs_of(parse, edge_category::IMPLEMENTS);
        all.insert(all.end(), implements.begin(), implements.end());
        Strings expected_sorted = refs;
        std::sort(all.begin(), all.end());
        std::sort(expected_sorted.begin(), expected_sorted.end());
        EXPECT_EQ(all, expected_sorted) << source;
    }
    // The split follows the names: IDisposable is IMPLEMENTS, while Base and Item, though Item
    // begins with I, are INHERITS_FROM.
    const FileParse parse = parse_cs("class A : Base, IDisposable, Item { }");
    EXPECT_EQ(refs_of(parse, edge_category::INHERITS_FROM), (Strings{"src::Orders::A -> Bare(Base)", "src::Orders::A -> Bare(Item)"}));
    EXPECT_EQ(refs_of(parse, edge_category::IMPLEMENTS), Strings{"src::Orders::A -> Bare(IDisposable)"});
    // Every unresolved reference names the file's module as where it came from, whatever type it
    // was found on.
    for (const UnresolvedRef& ref : parse.unresolved) EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "src::Orders"));
}

// Only reference-looking parameter types are injected: int, string?, Guid and DateTime? are left
// out, while nullable Options? and qualified Shop.Clock are kept by simple name. Injection depends
// on the type being service-like: UserController injects, the same constructor on User does not.
TEST(CsharpDeclarations, ConstructorInjection) {
    const std::string constructor =
        "(ILogger<NAME> log, IUserRepo repo, int retries, string? name, Options? opts, Shop.Clock clock, Guid id, "
        "DateTime? at) { }";
    // Replaces the four characters of "NAME" in both the ILogger generic argument and the
    // constructor name, so the constructor always matches its type.
    auto type_with = [&](const std::string& head, const std::string& name) {
        std::string ctor = constructor;
        ctor.replace(ctor.find("NAME"), 4, name);
        return head + " { public " + name + ctor + " }";
    };
    const Strings injected = {"src::Orders::UserController -> Bare(ILogger)", "src::Orders::UserController -> Bare(IUserRepo)",
                              "src::Orders::UserController -> Bare(Options)", "src::Orders::UserController -> Bare(Clock)"};
    EXPECT_EQ(refs_of(parse_cs(type_with("class UserController", "UserController")), edge_category::INJECTS), injected);
    EXPECT_TRUE(refs_of(parse_cs(type_with("class User", "User")), edge_category::INJECTS).empty());

    struct Case {
        std::string source;
        bool injects;
    };
    // A type counts as a service through a class-level ApiController, Service or Injectable
    // attribute, or a name that is or ends with Worker. An attribute on the constructor, or a
    // lowercase "controller" name, does not count.
    const std::vector<Case> service_cases = {
        {"[ApiController] class Users : ControllerBase { public Users(IRepo r) { } }", true},
        {"[Service(Lifetime.Scoped)] class Users { public Users(IRepo r) { } }", true},
        {"[Injectable] struct Users { public Users(IRepo r) { } }", true},
        {"class Worker { public Worker(IRepo r) { } }", true},
        {"class OrdersWorker { public OrdersWorker(IRepo r) { } }", true},
        {"class Users { [ApiController] public Users(IRepo r) { } }", false},
        {"class Users { public Users(IRepo r) { } }", false},
        {"class controller { public controller(IRepo r) { } }", false},
    };
    for (const Case& c : service_cases) {
        // Each service case has one constructor parameter, so a service yields exactly one INJECTS
        // reference.
        EXPECT_EQ(refs_of(parse_cs(c.source), edge_category::INJECTS).size(), c.injects ? 1u : 0u) << c.source;
    }
}

// Which members become STATE_VAR nodes. A bare const does not, but one with a doc comment does.
// Static readonly fields do, with or without an initializer. Plain static or readonly-only fields
// and a verbatim-string const do not. In the two-declarator const, only B is expected.
TEST(CsharpDeclarations, Constants) {
    struct Case {
        std::string member;
        Strings state_vars;
    };
    const std::vector<Case> cases = {
        {"const int Max = 10;", {}},
        {"/// <summary>Largest batch.</summary>\nconst int Max = 10;", {"src::Orders::T::Max"}},
        {"static readonly TimeSpan Timeout = TimeSpan.FromSeconds(5);", {"src::Orders::T::Timeout"}},
        {"static string Note = \"not const at all\";", {}},
        {"readonly int x = Compute();", {}},
        {"static int counter = Next();", {}},
        {"const int A = 1, B = A + 1;", {"src::Orders::T::B"}},
        {"public static readonly string[] Names = { \"a\" };", {"src::Orders::T::Names"}},
        {"const double Ratio = -1.5;", {"src::Orders::T::Ratio"}},
        {"static readonly object Gate;", {"src::Orders::T::Gate"}},
        {"const string Path = @\"c:\\x\";", {}},
    };
    for (const Case& c : cases) {
        // Each member sits on its own line inside class T, so a doc comment stays on the line just
        // above it.
        const FileParse parse = parse_cs("class T {\n" + c.member + "\n}");
        EXPECT_EQ(qnames_of_kind(parse, node_kind::STATE_VAR), c.state_vars) << c.member;
        // Each expected STATE_VAR is a child of class T.
        for (const std::string& qname : c.state_vars) {
            EXPECT_EQ(parse.nav.parents.at(id_of(node_kind::STATE_VAR, qname)), id_of(node_kind::CLASS, "src::Orders::T"));
        }
    }
    // The DOC cell holds the comment text without its "///" marker, and the CODE cell holds only
    // the declaration line.
    const FileParse documented = parse_cs("class T {\n/// Largest batch.\nconst int Max = 10;\n}");
    const Node* max = find_node(documented, node_kind::STATE_VAR, "src::Orders::T::Max");
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(cell_text(*max, cell_type::CODE), "const int Max = 10;");
    EXPECT_EQ(cell_text(*max, cell_type::DOC), "Largest batch.");
    EXPECT_EQ(edges_of(documented, edge_category::DEFINES),
              (Strings{"src::Orders -> src::Orders::T", "src::Orders::T -> src::Orders::T::Max"}));
}

// How a call's receiver is classified. this. or no receiver gives Self, and a single identifier
// gives Attr. A dotted receiver, base, a generic call or a conditional access gives Complex, with
// the last two leaving the name field empty. Calls inside lambdas, anonymous delegates and local
// functions are not recorded, and nested calls record the outer one first.
TEST(CsharpDeclarations, CallsInMethods) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"this.Save();", {"Self(Save)"}},
        {"Save();", {"Self(Save)"}},
        {"_repo.Find(id);", {"Attr(_repo,Find)"}},
        {"Console.WriteLine(x);", {"Attr(Console,WriteLine)"}},
        {"System.Console.WriteLine(x);", {"Complex(System.Console,WriteLine)"}},
        {"base.Dispose();", {"Complex(base,Dispose)"}},
        {"Create<T>();", {"Complex(Create<T>,)"}},
        {"a?.B();", {"Complex(a?.B,)"}},
        {"var f = () => Z(); Func<int> g = delegate { return Y(); }; int L() => W();", {}},
        {"Outer(Inner());", {"Self(Outer)", "Self(Inner)"}},
        // Later statements come off the walk's stack first.
        {"A(); B();", {"Self(B)", "Self(A)"}},
    };
    for (const auto& [body, calls] : cases) {
        Strings expected;
        // Every call is attributed to method M of class T.
        for (const std::string& call : calls) expected.push_back("src::Orders::T::M -> " + call);
        EXPECT_EQ(calls_of(parse_cs("class T { void M() { " + body + " } }")), expected) << body;
    }
    // Expression-bodied methods record their call. A constructor takes its type's name, giving
    // "T::T". A call inside the base-initializer arguments, Prep, is not recorded, while Init in
    // the body is.
    EXPECT_EQ(calls_of(parse_cs("class T { int M() => Go(); T() : base(Prep()) { Init(); } }")),
              (Strings{"src::Orders::T::M -> Self(Go)", "src::Orders::T::T -> Self(Init)"}));
    // Properties, events and indexers make no nodes and their calls are not recorded.
    const FileParse members = parse_cs(
        "class T { int P { get { return Q(); } } event E Ev; int this[int i] => R(); int Z => S(); }");
    EXPECT_TRUE(members.calls.empty());
    // The two nodes are the module and class T.
    EXPECT_EQ(members.nodes.size(), 2u);
}

// Overloads share one qualified name and so one id, and the class's children list holds that id
// once per overload.
TEST(CsharpDeclarations, OverloadsShareOneId) {
    const FileParse parse = parse_cs("class T { void M() { } void M(int x) { } }");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD), (Strings{"src::Orders::T::M", "src::Orders::T::M"}));
    const NodeId method = id_of(node_kind::METHOD, "src::Orders::T::M");
    EXPECT_EQ(parse.nav.children.at(id_of(node_kind::CLASS, "src::Orders::T")), (std::vector<NodeId>{method, method}));
}

// Strips surrounding spaces, namespace and global:: qualifiers, and generic arguments. Empty text
// or a trailing dot yields an empty name.
TEST(CsharpDeclarations, SimpleTypeNames) {
    const std::vector<std::pair<std::string_view, std::string_view>> names = {
        {"IList<int>", "IList"}, {"System.Collections.Generic.IList<int>", "IList"}, {" Base ", "Base"},
        {"global::Shop.IRepo", "IRepo"}, {"Dictionary<string, List<int>>", "Dictionary"}, {"", ""}, {"A.", ""},
    };
    for (const auto& [text, name] : names) EXPECT_EQ(csharp_simple_type_name(text), name) << text;
}

// Despite the broken call and the missing field initializer, both classes survive and Go is still
// recorded as a call from N::A::M.
TEST(CsharpDeclarations, SyntaxErrorsKeepWhatTheTreeHolds) {
    const FileParse parse = parse_cs("namespace N { class A { void M() { Go(; } int x = ; } class B { } }");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), (Strings{"N::A", "N::B"}));
    EXPECT_EQ(calls_of(parse), Strings{"N::A::M -> Self(Go)"});
}

}  // namespace
}  // namespace tarnwick::csharp_test
