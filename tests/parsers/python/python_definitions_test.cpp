/*
 * Exercises the Python definition extractor: CLASS, METHOD, FUNCTION and ATTRIBUTE nodes with
 * DEFINES and HAS_ATTRIBUTE edges, the property set, and the INHERITS_FROM, USES, RETURNS_TYPE and
 * TESTS references left pending for the linker. Each test parses a small source with
 * python_test::parse and compares qualified names, edges and references rendered as strings in the
 * parser's emission order. parse_outline renders a whole parse as one list, and the last test pins
 * that list for bodies whose strings, comments, continuations, nested definitions and syntax
 * errors the body walks must step over or through.
 */
#include "parsers/code/python/python_definitions.h"

#include <gtest/gtest.h>

#include "python_test_support.h"

namespace tarnwick::python_test {
namespace {

TEST(PythonClasses, BasesAreNamesAndLastDottedParts) {
    // Only plain and dotted base names make INHERITS_FROM references, a dotted one by its last
    // part, so mod.C and pkg.sub.D give C and D; the metaclass keyword, the subscripted Generic[T]
    // and the call make_base() give none.
    const FileParse parse = python_test::parse(
        "class A(B, mod.C, metaclass=M):\n    pass\n"
        "class G(Generic[T], make_base(), pkg.sub.D):\n    pass\n");
    EXPECT_EQ(refs_of(parse, edge_category::INHERITS_FROM),
              (Strings{"main::A -> Bare(B)", "main::A -> Bare(C)", "main::G -> Bare(D)"}));
    // Each pending reference records the module it came from, here main.
    for (const UnresolvedRef& ref : parse.unresolved) EXPECT_EQ(ref.from_module, id_of(node_kind::MODULE, "main"));
}

TEST(PythonClasses, ClassNodeMethodsAndDefinesEdges) {
    // A decorator does not stop extraction, a staticmethod is a method like any other, and the
    // class Inner nested in A is not extracted, nor is its method.
    const FileParse parse = python_test::parse(
        "@dataclass\nclass A:\n    def m(self):\n        pass\n    @staticmethod\n    def s():\n        pass\n"
        "    class Inner:\n        def hidden(self):\n            pass\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), Strings{"main::A"});
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD), (Strings{"main::A::m", "main::A::s"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"main -> main::A", "main::A -> main::A::m", "main::A -> main::A::s"}));
    const NodeId a = id_of(node_kind::CLASS, "main::A");
    // The class's navigation children are its methods in source order.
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
    // An annotation and an assignment of one name make one attribute; a chained assignment names
    // only its first target; tuple targets, dunder names such as __slots__ and assignments inside
    // a nested block make none.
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
    // Class-body attributes are Weak, and their only cell is a POSITION holding the file path
    // without lines.
    EXPECT_EQ(attribute->confidence, Confidence::Weak);
    EXPECT_EQ(attribute->cells, (std::vector<Cell>{json_cell(cell_type::POSITION, R"({"file":"main.py"})")}));
    EXPECT_EQ(edges_of(parse, edge_category::HAS_ATTRIBUTE), Strings{"main::A -> main::A::x"});
    // The attribute's navigation parent is its class.
    EXPECT_EQ(parse.nav.parents.at(attribute->id), id_of(node_kind::CLASS, "main::A"));

    // Calling parse_python directly with a path holding a backslash and a double quote shows both
    // escaped in the POSITION JSON.
    auto escaped = parse_python("class A:\n    x = 1\n", "a\\b\"c.py", "m", kRepo);
    ASSERT_TRUE(escaped.ok());
    // The attribute is the last node made, after the module and the class.
    const Node& node = escaped->nodes.back();
    EXPECT_EQ(node.cells, (std::vector<Cell>{json_cell(cell_type::POSITION, R"({"file":"a\\b\"c.py"})")}));

    // A control character in the path is escaped too, so the payload stays JSON.
    auto tabbed = parse_python("class A:\n    x = 1\n", "a\tb.py", "m", kRepo);
    ASSERT_TRUE(tabbed.ok());
    EXPECT_EQ(tabbed->nodes.back().cells,
              (std::vector<Cell>{json_cell(cell_type::POSITION, R"({"file":"a\tb.py"})")}));
}

TEST(PythonClasses, AttributeTypeAndValueReferences) {
    // Type references skip builtin wrappers and go to the user type inside, once for pair even
    // with Dict[Foo, Foo]; a dotted type or a called factory gives its last part; a quoted
    // annotation, a builtin constructor like dict() and the dunder __meta__ give nothing.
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

// A name called through self is a method called, not an attribute of the
// instance; every other use of self.name is one.
TEST(PythonClasses, SelfCallsMakeNoAttribute) {
    const struct {
        const char* body;
        Strings attributes;
    } cases[] = {
        {"self.make_default_options_response(ctx)", {}},
        {"self.x = 1", {"main::App::x"}},
        {"self.count += 1", {"main::App::count"}},
        {"cb = self.on_event", {"main::App::on_event"}},
        {"self.session.get(url)", {"main::App::session"}},
        {"self.handler = h\n        self.handler(req)", {"main::App::handler"}},
        {"return self.rules[0](x)", {"main::App::rules"}},
        {"self . reload ( )", {}},
        {"super().save(self.data)", {"main::App::data"}},
    };
    for (const auto& c : cases) {
        // Each body runs inside App.run, and App also defines make_default_options_response, so
        // the first case calls a real method; the self . reload ( ) case shows a call through self
        // makes no attribute whether the method exists or not.
        const std::string source = std::string("class App:\n    def run(self, ctx, h, req, url, x):\n        ") +
                                   c.body + "\n    def make_default_options_response(self, ctx):\n        pass\n";
        EXPECT_EQ(qnames_of_kind(python_test::parse(source), node_kind::ATTRIBUTE), c.attributes) << c.body;
    }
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
    // count is made once though both methods use it; the dunders __dict__ and __x__ make no
    // attribute, self.hidden inside the nested inner is not seen, and self.base read inside an
    // argument counts.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ATTRIBUTE),
              (Strings{"main::A::count", "main::A::repo", "main::A::cache", "main::A::base", "main::A::client"}));
    // An attribute assigned from a call gets a USES reference to the callee's last name part; the
    // {} literal and the call assigned to the dunder __x__ give none.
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
    // Only a decorator that is exactly property, spaces allowed, marks a method; the dotted
    // cached_property does not, nor does @property on a module-level function.
    EXPECT_EQ(parse.properties, (std::unordered_set<NodeId>{id_of(node_kind::METHOD, "main::A::p"),
                                                           id_of(node_kind::METHOD, "main::A::q")}));
}

TEST(PythonFunctions, TypeReferences) {
    const FileParse parse = python_test::parse(
        "def f(a: Foo, b: int = 1, *args: Bar, c: 'Q' = None, d=Baz) -> Optional[Bar]:\n    pass\n");
    // Parameter types skip builtins like int, quoted types like 'Q' and defaults like Baz; Bar is
    // listed twice, once for *args and once for the return type inside Optional, which also gives
    // the RETURNS_TYPE reference.
    EXPECT_EQ(refs_of(parse, edge_category::USES), (Strings{"main::f -> Bare(Foo)", "main::f -> Bare(Bar)", "main::f -> Bare(Bar)"}));
    EXPECT_EQ(refs_of(parse, edge_category::RETURNS_TYPE), Strings{"main::f -> Bare(Bar)"});
}

TEST(PythonFunctions, TestFunctionsReferenceWhatTheyCall) {
    const FileParse parse = python_test::parse(
        "def test_login():\n    login()\n    client.post('/x')\n    login()\n    len([])\n"
        "    def helper():\n        hidden()\n"
        "def test_():\n    skipped()\n"
        "def check_x():\n    other()\n");
    // A function whose name starts with test_, test_ itself included, gets one TESTS reference per
    // distinct bare name it calls, builtins like len included; the attribute call client.post,
    // calls inside the nested helper and functions like check_x give none, and len comes first as
    // the last call is walked first.
    EXPECT_EQ(refs_of(parse, edge_category::TESTS), (Strings{"main::test_login -> Bare(len)", "main::test_login -> Bare(login)", "main::test_ -> Bare(skipped)"}));
}

TEST(PythonFunctions, NestedFunctionsInOrder) {
    const FileParse parse = python_test::parse(
        "def outer():\n"
        "    def a():\n        def a1():\n            pass\n"
        "    @app.get('/inner')\n    def b():\n        pass\n"
        "    class Local:\n        def m(self): pass\n"
        "def after():\n    pass\n");
    // Functions nested in functions are extracted depth first in source order, and a route
    // decorator on a nested one still makes its HANDLED_BY edge; the class Local inside outer and
    // its method are not extracted.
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
    // Unlike functions nested in functions, a def inside a method makes no FUNCTION node.
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::FUNCTION).empty());
}

TEST(PythonClasses, TwoClassesOfOneNameShareAnId) {
    const FileParse parse = python_test::parse(
        "class A:\n    def first(self): pass\nclass A(Base):\n    def second(self):\n        self.first()\n");
    // Both class nodes are kept under the one qualified name, and so under the one id.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::CLASS), (Strings{"main::A", "main::A"}));
    // Both bodies hang on the one id, so self.first() resolves.
    EXPECT_EQ(edges_of(parse, edge_category::CALLS), Strings{"main::A::second -> main::A::first"});
}

TEST(PythonFunctions, BuiltinTypes) {
    // The builtin check is case-sensitive and covers typing names like Optional and
    // AsyncGenerator, but not library classes like Decimal.
    for (std::string_view name : {"str", "Optional", "MutableSequence", "None", "AsyncGenerator"}) {
        EXPECT_TRUE(is_python_builtin_type(name)) << name;
    }
    for (std::string_view name : {"string", "optional", "Foo", "", "Decimal"}) EXPECT_FALSE(is_python_builtin_type(name)) << name;
}

// Everything a parse made, in order: nodes with their docstrings, edges,
// references for the linker and calls.
Strings parse_outline(const FileParse& parse) {
    Strings out;
    for (const Node& node : parse.nodes) {
        // Kind name and qualified name, plus doc= and the DOC text when the node has one.
        std::string line = std::string(node_kind_name(parse.nav.kinds.at(node.id))) + " " + qname_of(parse, node.id);
        if (const auto doc = cell_text(node, cell_type::DOC)) line += " doc=" + *doc;
        out.push_back(line);
    }
    for (const Edge& edge : parse.edges) {
        // An edge end with no node in this parse renders as ? and its id, as in the table-model
        // case below.
        out.push_back(std::string(edge_category_name(edge.category)) + " " + qname_of(parse, edge.from) + " -> " +
                      qname_of(parse, edge.to));
    }
    for (const UnresolvedRef& ref : parse.unresolved) {
        // References show their qualifier as the linker receives it.
        out.push_back("ref " + std::string(edge_category_name(ref.category)) + " " + qname_of(parse, ref.from) +
                      " -> " + qualifier_text(ref.qualifier));
    }
    for (const std::string& call : calls_of(parse)) out.push_back("call " + call);
    return out;
}

// Calls, attributes of self and docstrings where the body walks pass over
// subtrees: parentheses and "self" inside strings and comments, strings with
// and without interpolations, self reached over spaces, comments and line
// continuations, arguments without calls, nested definitions, typed and
// untyped parameters, table models and broken code.
TEST(PythonBodies, CallsAttributesAndDocstringsInOddPlaces) {
    // Each case pairs a source with its whole outline, so anything extra the parser makes also
    // fails the case.
    struct Case {
        std::string source;
        Strings outline;
    };
    // Text inside strings, docstrings and comments makes no call or attribute, while f-string
    // interpolations are walked and doubled braces are not; self reached over a comment, spaces or
    // a line continuation counts, but self_s, myself and (self) do not; decorators, lambdas and
    // comprehensions in a method give calls, while a parameter default and the nested def body do
    // not; a def under an if in a function is not extracted; broken sources keep only what parsed.
    const std::vector<Case> cases = {
        {"class A:\n    def m(self):\n        \"\"\"Call f(x) on self.y.\"\"\"\n        s = \"self.z(1)\"\n"
         "        self.w = g('(')  # h(self.v)\n",
         {"MODULE main",
          "CLASS main::A",
          "METHOD main::A::m doc=Call f(x) on self.y.",
          "ATTRIBUTE main::A::w",
          "DEFINES main -> main::A",
          "DEFINES main::A -> main::A::m",
          "HAS_ATTRIBUTE main::A -> main::A::w",
          "ref USES main::A::w -> Bare(g)",
          "call main::A::m -> Bare(g)"}},
        {"class A:\n    def m(self):\n        t = f\"{self.a} {h(self.b)}\" + f'{{self.no}}' + 'self.c{d}'\n"
         "        u = rf'{k(1)!r:>{width}}'\n",
         {"MODULE main",
          "CLASS main::A",
          "METHOD main::A::m",
          "ATTRIBUTE main::A::b",
          "ATTRIBUTE main::A::a",
          "DEFINES main -> main::A",
          "DEFINES main::A -> main::A::m",
          "HAS_ATTRIBUTE main::A -> main::A::b",
          "HAS_ATTRIBUTE main::A -> main::A::a",
          "call main::A::m -> Bare(k)",
          "call main::A::m -> Bare(h)"}},
        {"class A:\n    def m(self):\n        v = (self  # c\n             .p)\n        w = self . q\n"
         "        x = self\\\n            .r\n        y = self_s.t + myself.u + (self).z\n        return self\n",
         {"MODULE main",
          "CLASS main::A",
          "METHOD main::A::m",
          "ATTRIBUTE main::A::r",
          "ATTRIBUTE main::A::q",
          "ATTRIBUTE main::A::p",
          "DEFINES main -> main::A",
          "DEFINES main::A -> main::A::m",
          "HAS_ATTRIBUTE main::A -> main::A::r",
          "HAS_ATTRIBUTE main::A -> main::A::q",
          "HAS_ATTRIBUTE main::A -> main::A::p"}},
        {"class A:\n    def m(self):\n        f(a, (b), (c, d))\n        g((self), self)\n        h(i(j), *k, **{l: m()})\n"
         "        self.n = Model()\n        self.o: int = make()\n",
         {"MODULE main",
          "CLASS main::A",
          "METHOD main::A::m",
          "ATTRIBUTE main::A::o",
          "ATTRIBUTE main::A::n",
          "DEFINES main -> main::A",
          "DEFINES main::A -> main::A::m",
          "HAS_ATTRIBUTE main::A -> main::A::o",
          "HAS_ATTRIBUTE main::A -> main::A::n",
          "ref USES main::A::o -> Bare(make)",
          "ref USES main::A::n -> Bare(Model)",
          "call main::A::m -> Bare(make)",
          "call main::A::m -> Bare(Model)",
          "call main::A::m -> Bare(h)",
          "call main::A::m -> Bare(m)",
          "call main::A::m -> Bare(i)",
          "call main::A::m -> Bare(g)",
          "call main::A::m -> Bare(f)"}},
        {"class A:\n    def m(self):\n        @deco(k())\n        def inner(x=dflt()):\n            hidden()\n"
         "        lam = lambda: self.lm()\n        [self.cm(i) for i in rng()]\n        u = self\xef\xbb\xbf.bom\n",
         {"MODULE main",
          "CLASS main::A",
          "METHOD main::A::m",
          "ATTRIBUTE main::A::bom",
          "DEFINES main -> main::A",
          "DEFINES main::A -> main::A::m",
          "HAS_ATTRIBUTE main::A -> main::A::bom",
          "call main::A::m -> Bare(rng)",
          "call main::A::m -> Self(cm)",
          "call main::A::m -> Self(lm)",
          "call main::A::m -> Bare(deco)",
          "call main::A::m -> Bare(k)"}},
        {"class B(Base):\n    '''Doc (with) self.x'''\n    x = call()\n    y: Typed = 1\n"
         "    def __init__(self, a: int, b: \"Q\" = 1, *args: T) -> R:\n        super().__init__(a)\n",
         {"MODULE main",
          "CLASS main::B doc=Doc (with) self.x",
          "ATTRIBUTE main::B::x",
          "ATTRIBUTE main::B::y",
          "METHOD main::B::__init__",
          "DEFINES main -> main::B",
          "HAS_ATTRIBUTE main::B -> main::B::x",
          "HAS_ATTRIBUTE main::B -> main::B::y",
          "DEFINES main::B -> main::B::__init__",
          "ref INHERITS_FROM main::B -> Bare(Base)",
          "ref USES main::B::x -> Bare(call)",
          "ref USES main::B::y -> Bare(Typed)",
          "ref USES main::B::__init__ -> Bare(T)",
          "ref USES main::B::__init__ -> Bare(R)",
          "ref RETURNS_TYPE main::B::__init__ -> Bare(R)",
          "call main::B::__init__ -> Super(__init__)",
          "call main::B::__init__ -> Bare(super)"}},
        {"def test_a(p=lambda: {1: 2}):\n    \"doc (of) test\"\n    check(x)\n    # def in a comment\n    check(y)\n"
         "def outer():\n    if c:\n        def not_extracted():\n            pass\n"
         "    @route('/x')\n    def inner(q: Q) -> S:\n        'inner doc'\n        inner_call()\n",
         {"MODULE main",
          "FUNCTION main::test_a doc=doc (of) test",
          "FUNCTION main::outer",
          "FUNCTION main::outer::inner doc=inner doc",
          "ROUTE GET /x",
          "DEFINES main -> main::test_a",
          "DEFINES main -> main::outer",
          "DEFINES main::outer -> main::outer::inner",
          "HANDLED_BY GET /x -> main::outer::inner",
          "ref TESTS main::test_a -> Bare(check)",
          "ref USES main::outer::inner -> Bare(Q)",
          "ref USES main::outer::inner -> Bare(S)",
          "ref RETURNS_TYPE main::outer::inner -> Bare(S)",
          "call main::test_a -> Bare(check)",
          "call main::test_a -> Bare(check)",
          "call main::outer -> Bare(route)",
          "call main::outer::inner -> Bare(inner_call)"}},
        {"class U:\n    __tablename__ = 'users'\ndef f():\n    session.query(U)\n    requests.get('/api/x')\n"
         "    api_client.request('POST', f'/api/{v}')\n",
         {"MODULE main",
          "CLASS main::U",
          "FUNCTION main::f",
          "ENDPOINT endpoint:POST:/api/${…}",
          "ENDPOINT endpoint:GET:/api/x",
          "DEFINES main -> main::U",
          "DEFINES main -> main::f",
          "CALLS main::f -> endpoint:POST:/api/${…}",
          "CALLS main::f -> endpoint:GET:/api/x",
          "ACCESSES_DATA main::f -> ?" + std::to_string(id_of(node_kind::DATA_ENTITY, "data_entity:sql:users")),
          "call main::f -> Attr(api_client,request)",
          "call main::f -> Attr(requests,get)",
          "call main::f -> Attr(session,query)"}},
        {"class A:\n    def m(self):\n        self.a = (\n    def n(self:\n        self.b.c(d\n"
         "def g(x int):\n    y = self.\n",
         {"MODULE main",
          "CLASS main::A",
          "METHOD main::A::m",
          "DEFINES main -> main::A",
          "DEFINES main::A -> main::A::m"}},
        // Cut short inside brackets: the root is an ERROR node, not a module,
        // and gives no module docstring; cut short elsewhere the root stays a
        // module with its docstring.
        {"\"\"\"Doc.\"\"\"\nclass A(B):\n    tokens = {\n        'root': [\n            (words((\n  ",
         {"MODULE main"}},
        {"\"\"\"Doc.\"\"\"\nx = [(f((\n  ", {"MODULE main doc=Doc."}},
    };
    for (const Case& c : cases) {
        const Strings outline = parse_outline(python_test::parse(c.source));
        EXPECT_EQ(outline, c.outline) << c.source;
    }
}

}  // namespace
}  // namespace tarnwick::python_test
