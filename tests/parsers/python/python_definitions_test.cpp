#include "parsers/code/python/python_definitions.h"

#include <gtest/gtest.h>

#include "python_test_support.h"

namespace tarnwick::python_test {
namespace {

TEST(PythonClasses, BasesAreNamesAndLastDottedParts) {
    const FileParse parse = python_test::parse(
        "class A(B, mod.C, metaclass=M):\n    pass\n"
        "class G(Generic[T], make_base(), pkg.sub.D):\n    pass\n");
    EXPECT_EQ(refs_of(parse, edge_category::INHERITS_FROM),
              (Strings{"main::A -> Bare(B)", "main::A -> Bare(C)", "main::G -> Bare(D)"}));
    for (const UnresolvedRef& ref : parse.unresolved) EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "main"));
}

TEST(PythonClasses, ClassNodeMethodsAndDefinesEdges) {
    const FileParse parse = python_test::parse(
        "@dataclass\nclass A:\n    def m(self):\n        pass\n    @staticmethod\n    def s():\n        pass\n"
        "    class Inner:\n        def hidden(self):\n            pass\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), Strings{"main::A"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD), (Strings{"main::A::m", "main::A::s"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"main -> main::A", "main::A -> main::A::m", "main::A -> main::A::s"}));
    const NodeId a = id_of(node_kind::CLASS, "main::A");
    EXPECT_EQ(parse.nav.children.at(a), (std::vector<NodeId>{id_of(node_kind::METHOD, "main::A::m"),
                                                            id_of(node_kind::METHOD, "main::A::s")}));
    // The decorated class's CODE is the class itself, without the decorator.
    EXPECT_EQ(cell_text(*find_node(parse, node_kind::CLASS, "main::A"), cell_type::CODE)->rfind("class A:", 0), 0u);
}

TEST(PythonClasses, ClassBodyAttributes) {
    struct Case {
        std::string body;
        Strings attributes;
    };
    const std::vector<Case> cases = {
        {"    __slots__ = ()\n", {}},
        {"    x: int\n    x = 1\n", {"main::A::x"}},
        {"    a, b = 1, 2\n", {}},
        {"    x = y = 1\n", {"main::A::x"}},
        {"    if flag:\n        z = 1\n", {}},
    };
    for (const Case& c : cases) {
        const FileParse parse = python_test::parse("class A:\n" + c.body);
        EXPECT_EQ(qnames_of_kind(parse, node_kind::ATTRIBUTE), c.attributes) << c.body;
    }
}

TEST(PythonClasses, AttributeNodeShape) {
    const FileParse parse = python_test::parse("class A:\n    x = 1\n", "main");
    const Node* attribute = find_node(parse, node_kind::ATTRIBUTE, "main::A::x");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->confidence, Confidence::Weak);
    EXPECT_EQ(attribute->cells, (std::vector<Cell>{json_cell(cell_type::POSITION, R"({"file":"main.py"})")}));
    EXPECT_EQ(edges_of(parse, edge_category::HAS_ATTRIBUTE), Strings{"main::A -> main::A::x"});
    EXPECT_EQ(parse.nav.parents.at(attribute->id), id_of(node_kind::CLASS, "main::A"));

    auto escaped = parse_python("class A:\n    x = 1\n", "a\\b\"c.py", "m", kRepo);
    ASSERT_TRUE(escaped.ok());
    const Node& node = escaped->nodes.back();
    EXPECT_EQ(node.cells, (std::vector<Cell>{json_cell(cell_type::POSITION, R"({"file":"a\\b\"c.py"})")}));

    // A control character in the path is escaped too, so the payload stays JSON.
    auto tabbed = parse_python("class A:\n    x = 1\n", "a\tb.py", "m", kRepo);
    ASSERT_TRUE(tabbed.ok());
    EXPECT_EQ(tabbed->nodes.back().cells,
              (std::vector<Cell>{json_cell(cell_type::POSITION, R"({"file":"a\tb.py"})")}));
}

TEST(PythonClasses, AttributeTypeAndValueReferences) {
    const FileParse parse = python_test::parse(
        "class A:\n"
        "    items: Optional[List[Foo]] = None\n"
        "    pair: Dict[Foo, Foo]\n"
        "    dotted: models.Bar\n"
        "    later: 'Quoted'\n"
        "    made = Factory.create()\n"
        "    plain = dict()\n"
        "    __meta__: Secret = Secret()\n");
    EXPECT_EQ(refs_of(parse, edge_category::USES),
              (Strings{"main::A::items -> Bare(Foo)", "main::A::pair -> Bare(Foo)", "main::A::dotted -> Bare(Bar)",
                       "main::A::made -> Bare(create)"}));
}

// The body is walked last statement first, so later uses come out first.
TEST(PythonClasses, SelfAttributesFromEveryUse) {
    const FileParse parse = python_test::parse(
        "class A:\n"
        "    def save(self):\n        self.count += 1\n"
        "    def run(self):\n"
        "        self.save()\n        print(self.count, self.__dict__)\n"
        "        def inner():\n            self.hidden = 1\n"
        "        self.client = HttpClient(self.base)\n"
        "        self.cache = {}\n        self.repo = repos.make()\n        self.__x__ = Secret()\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ATTRIBUTE),
              (Strings{"main::A::count", "main::A::repo", "main::A::cache", "main::A::base", "main::A::client",
                       "main::A::save"}));
    EXPECT_EQ(refs_of(parse, edge_category::USES),
              (Strings{"main::A::repo -> Bare(make)", "main::A::client -> Bare(HttpClient)"}));
}

TEST(PythonClasses, PropertiesOnlyForPlainPropertyOnMethods) {
    const FileParse parse = python_test::parse(
        "class A:\n"
        "    @property\n    def p(self): pass\n"
        "    @ property \n    def q(self): pass\n"
        "    @functools.cached_property\n    def c(self): pass\n"
        "@property\ndef f(): pass\n");
    EXPECT_EQ(parse.properties, (std::unordered_set<NodeId>{id_of(node_kind::METHOD, "main::A::p"),
                                                           id_of(node_kind::METHOD, "main::A::q")}));
}

TEST(PythonFunctions, TypeReferences) {
    const FileParse parse = python_test::parse(
        "def f(a: Foo, b: int = 1, *args: Bar, c: 'Q' = None, d=Baz) -> Optional[Bar]:\n    pass\n");
    EXPECT_EQ(refs_of(parse, edge_category::USES), (Strings{"main::f -> Bare(Foo)", "main::f -> Bare(Bar)", "main::f -> Bare(Bar)"}));
    EXPECT_EQ(refs_of(parse, edge_category::RETURNS_TYPE), Strings{"main::f -> Bare(Bar)"});
}

TEST(PythonFunctions, TestFunctionsReferenceWhatTheyCall) {
    const FileParse parse = python_test::parse(
        "def test_login():\n    login()\n    client.post('/x')\n    login()\n    len([])\n"
        "    def helper():\n        hidden()\n"
        "def test_():\n    skipped()\n"
        "def check_x():\n    other()\n");
    EXPECT_EQ(refs_of(parse, edge_category::TESTS), (Strings{"main::test_login -> Bare(len)", "main::test_login -> Bare(login)", "main::test_ -> Bare(skipped)"}));
}

TEST(PythonFunctions, NestedFunctionsInOrder) {
    const FileParse parse = python_test::parse(
        "def outer():\n"
        "    def a():\n        def a1():\n            pass\n"
        "    @app.get('/inner')\n    def b():\n        pass\n"
        "    class Local:\n        def m(self): pass\n"
        "def after():\n    pass\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION),
              (Strings{"main::outer", "main::outer::a", "main::outer::a::a1", "main::outer::b", "main::after"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"main -> main::outer", "main::outer -> main::outer::a", "main::outer::a -> main::outer::a::a1",
                       "main::outer -> main::outer::b", "main -> main::after"}));
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY), Strings{"GET /inner -> main::outer::b"});
    EXPECT_EQ(parse.nav.parents.at(id_of(node_kind::FUNCTION, "main::outer::a")), id_of(node_kind::FUNCTION, "main::outer"));
}

TEST(PythonFunctions, FunctionsInsideMethodsAreNotExtracted) {
    const FileParse parse = python_test::parse("class A:\n    def m(self):\n        def inner():\n            pass\n");
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::FUNCTION).empty());
}

TEST(PythonClasses, TwoClassesOfOneNameShareAnId) {
    const FileParse parse = python_test::parse(
        "class A:\n    def first(self): pass\nclass A(Base):\n    def second(self):\n        self.first()\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), (Strings{"main::A", "main::A"}));
    // Both bodies hang on the one id, so self.first() resolves.
    EXPECT_EQ(edges_of(parse, edge_category::CALLS), Strings{"main::A::second -> main::A::first"});
}

TEST(PythonFunctions, BuiltinTypes) {
    for (std::string_view name : {"str", "Optional", "MutableSequence", "None", "AsyncGenerator"}) {
        EXPECT_TRUE(is_python_builtin_type(name)) << name;
    }
    for (std::string_view name : {"string", "optional", "Foo", "", "Decimal"}) EXPECT_FALSE(is_python_builtin_type(name)) << name;
}

}  // namespace
}  // namespace tarnwick::python_test
