/*
 * Exercises the Python call extractor through whole-file parses: HTTP client calls that become
 * ENDPOINT nodes with CALLS edges, session.query calls on table models that become ACCESSES_DATA
 * edges, the receiver kinds of pending calls and their resolution inside one file, urlpatterns
 * entries that become ROUTE nodes, and the bound on receiver text. Each test parses a small source
 * with python_test::parse and compares qualified names, edges or pending calls rendered as
 * strings. The expected lists follow the parser's emission order, which in several tests runs from
 * the last statement of a body to the first.
 */
#include "parsers/code/python/python_calls.h"

#include <gtest/gtest.h>

#include "python_test_support.h"
#include "text/receiver_text.h"

namespace tarnwick::python_test {
namespace {

// Text the parser puts in an endpoint path where an f-string interpolation stood, so
// f'/users/{uid}' yields /users/ followed by this text.
const std::string kEllipsis = "${\xE2\x80\xA6}";

// The endpoint qualified names a function body yields.
Strings endpoints_in(const std::string& body) {
    // The call is wrapped as the only statement of a function f, so it is extracted as a call
    // inside a definition; an empty result means the call made no endpoint.
    return qnames_of_kind(python_test::parse("def f():\n    " + body + "\n"), node_kind::ENDPOINT);
}

TEST(PythonHttpClients, EndpointDetection) {
    struct Case {
        std::string call;
        Strings endpoints;
    };
    // Read together, the cases show the rules: the receiver must be a client-like name such as
    // requests, session or self.client, not a call result or a near miss like clients or response;
    // the path is cut from the literal after any scheme, host or leading interpolated base, must
    // then start with "/", and loses its query and fragment; request() takes its method from a
    // literal first argument, trimmed and upper-cased, and an unknown verb such as TRACE, a
    // missing URL, a keyword URL or implicitly joined literals yield nothing.
    const std::vector<Case> cases = {
        {"requests.get('https://h/api/users?page=2')", {"endpoint:GET:/api/users"}},
        {"self.client.post(f'/users/{uid}')", {"endpoint:POST:/users/" + kEllipsis}},
        // A base held in a variable is the host part: the path starts at "/".
        {"self.client.post(f'{base}/users')", {"endpoint:POST:/users"}},
        {"self.client.post(f'{base}/users/{uid}')", {"endpoint:POST:/users/" + kEllipsis}},
        {"self.client.post(f'{base}users')", {}},
        {"self.client.post(f'{scheme}://{host}/users')", {}},
        {"session.request('patch', url_var)", {}},
        {"session.request('PATCH', '/a')", {"endpoint:PATCH:/a"}},
        {"session.request(' get ', '/a')", {"endpoint:GET:/a"}},
        {"session.request('TRACE', '/a')", {}},
        {"session.request('GET')", {}},
        {"api.get('relative/path')", {}},
        {"api.get()", {}},
        {"api.get(url='/kw')", {}},
        {"http_get('/x')", {}},
        {"response.get('/x')", {}},
        {"clients.get('/x')", {}},
        {"_AsyncClient.Delete('/x')", {"endpoint:DELETE:/x"}},
        {"app.http.options('/x')", {"endpoint:OPTIONS:/x"}},
        {"aiohttp_session.head('/x#frag')", {"endpoint:HEAD:/x"}},
        {"httpx.put('/a' '/b')", {}},
        {"requests.get(r'/raw\\d')", {"endpoint:GET:/raw\\d"}},
        {"get_client().get('/x')", {}},
    };
    // Each failure names the call text of its case.
    for (const Case& c : cases) EXPECT_EQ(endpoints_in(c.call), c.endpoints) << c.call;
}

TEST(PythonHttpClients, EndpointNodeEdgeAndPendingCall) {
    const FileParse parse = python_test::parse("def load():\n    return requests.get(\"https://h/api/users?page=2\")\n");
    // Scheme, host and query are stripped, so the https URL with ?page=2 is found under the bare
    // path.
    const Node* endpoint = find_node(parse, node_kind::ENDPOINT, "endpoint:GET:/api/users");
    ASSERT_NE(endpoint, nullptr);
    // A plain literal URL makes the endpoint Strong, against the Medium of an interpolated one
    // below.
    EXPECT_EQ(endpoint->confidence, Confidence::Strong);
    EXPECT_EQ(endpoint->cells, (std::vector<Cell>{json_cell(
        cell_type::ENDPOINT_HIT,
        R"({"method":"GET","path":"/api/users","file":"main.py","line":2,"col":12,"confidence":"strong"})")}));
    // The display name joins method and path with a space, unlike the qualified name.
    EXPECT_EQ(parse.nav.names.at(endpoint->id), "GET /api/users");
    EXPECT_EQ(edges_of(parse, edge_category::CALLS), Strings{"main::load -> endpoint:GET:/api/users"});
    // The endpoint does not consume the call: it also stays pending as Attr(requests,get).
    EXPECT_EQ(calls_of(parse), Strings{"main::load -> Attr(requests,get)"});
}

TEST(PythonHttpClients, InterpolatedUrlIsMedium) {
    const FileParse parse = python_test::parse("def f():\n    self.client.post(f'/users/{uid}')\n");
    const Node* endpoint = find_node(parse, node_kind::ENDPOINT, "endpoint:POST:/users/" + kEllipsis);
    ASSERT_NE(endpoint, nullptr);
    // The interpolated segment lowers the node to Medium, and the CALLS edge carries the same
    // confidence.
    EXPECT_EQ(endpoint->confidence, Confidence::Medium);
    ASSERT_EQ(parse.edges.size(), 2u);  // DEFINES, then CALLS
    EXPECT_EQ(parse.edges[1].confidence, Confidence::Medium);
}

TEST(PythonHttpClients, OneNodePerEndpointOneEdgePerCall) {
    const FileParse parse = python_test::parse(
        "def a():\n    requests.get('/a')\n    requests.get('/a')\ndef b():\n    requests.get('/a')\n");
    // Three identical calls in two functions make a single ENDPOINT node.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ENDPOINT), Strings{"endpoint:GET:/a"});
    // Each call still keeps its own CALLS edge, so a has two identical edges.
    EXPECT_EQ(edges_of(parse, edge_category::CALLS),
              (Strings{"main::a -> endpoint:GET:/a", "main::a -> endpoint:GET:/a", "main::b -> endpoint:GET:/a"}));
}

TEST(PythonDataAccess, QueriesOfTableModels) {
    // Only User and Order name tables: Order is decorated and sets __tablename__ after another
    // statement and still counts, while Blank's first table name is empty and no query of Blank
    // yields an edge. session.query(Remote) names no class of this file and session.Query is not
    // matched, so b gets one edge; a queries User twice yet has one users edge, unlike the
    // one-edge-per-call endpoints.
    const FileParse parse = python_test::parse(
        "class User(Base):\n    __tablename__ = 'users'\n"
        "@register\nclass Order(Base):\n    kind = compute()\n    __tablename__ = \"orders\"\n"
        "class Blank(Base):\n    __tablename__ = ''\n    __tablename__ = 'late'\n"
        "def a():\n    db.session.query(User).filter(x)\n    session.query(User)\n    q.query(Order)\n"
        "def b():\n    session.query(User)\n    session.query(Remote)\n    session.Query(User)\n    session.query(Blank)\n");
    // id_of derives an id from kind and qualified name, so the expected ids need no node in the
    // parse.
    const NodeId users = id_of(node_kind::DATA_ENTITY, "data_entity:sql:users");
    const NodeId orders = id_of(node_kind::DATA_ENTITY, "data_entity:sql:orders");
    std::vector<Edge> access;
    for (const Edge& edge : parse.edges) {
        if (edge.category == edge_category::ACCESSES_DATA) access.push_back(edge);
    }
    const NodeId a = id_of(node_kind::FUNCTION, "main::a");
    const NodeId b = id_of(node_kind::FUNCTION, "main::b");
    // The walk visits later statements first.
    EXPECT_EQ(access, (std::vector<Edge>{{a, orders, edge_category::ACCESSES_DATA, Confidence::Medium},
                                         {a, users, edge_category::ACCESSES_DATA, Confidence::Medium},
                                         {b, users, edge_category::ACCESSES_DATA, Confidence::Medium}}));
    // The edges point at the table's id, but this parse makes no DATA_ENTITY node for it.
    EXPECT_EQ(find_node(parse, node_kind::DATA_ENTITY, "data_entity:sql:users"), nullptr);
}

TEST(PythonCalls, Qualifiers) {
    // Qualifier kinds as shown: Bare for a plain name, Self for self.x, Super for a method of
    // super() in either form plus a Bare(super) for the super call itself, Attr for name.x and
    // Complex for any other receiver with its text; handlers[0]() yields no call, and an outer
    // call comes before the call in its receiver.
    const FileParse parse = python_test::parse(
        "def f():\n"
        "    foo()\n    self.save()\n    super().save()\n    super(Foo, self).close()\n    db.commit()\n"
        "    self.db.commit()\n    get_app().run()\n    handlers[0]()\n    'a'.join(x)\n");
    EXPECT_EQ(calls_of(parse),
              (Strings{"main::f -> Complex('a',join)", "main::f -> Complex(get_app(),run)", "main::f -> Bare(get_app)",
                       "main::f -> Complex(self.db,commit)", "main::f -> Attr(db,commit)", "main::f -> Super(close)",
                       "main::f -> Bare(super)", "main::f -> Super(save)", "main::f -> Bare(super)",
                       "main::f -> Self(save)", "main::f -> Bare(foo)"}));
}

TEST(PythonCalls, InFileResolution) {
    // A Self call resolves to a method of the enclosing class, a Super call to that method on a
    // base defined in this file even when another base is unknown, and a Bare call to a
    // module-level function; each resolved call leaves the pending list for a CALLS edge. Orphan's
    // calls stay pending because neither Orphan nor its only base hold a save here, and self or
    // super calls outside a class stay pending too.
    const FileParse parse = python_test::parse(
        "def util():\n    pass\n"
        "class Base:\n    def save(self):\n        pass\n"
        "class Child(Base, Remote):\n"
        "    def save(self):\n        super().save()\n        util()\n"
        "    def run(self):\n        self.save()\n        self.missing()\n"
        "class Orphan(Remote):\n    def go(self):\n        super().save()\n        self.save()\n"
        "def free():\n    self.save()\n    super().save()\n    other()\n");
    EXPECT_EQ(edges_of(parse, edge_category::CALLS),
              (Strings{"main::Child::save -> main::util", "main::Child::save -> main::Base::save",
                       "main::Child::run -> main::Child::save"}));
    EXPECT_EQ(calls_of(parse),
              (Strings{"main::Child::save -> Bare(super)", "main::Child::run -> Self(missing)",
                       "main::Orphan::go -> Self(save)", "main::Orphan::go -> Super(save)",
                       "main::Orphan::go -> Bare(super)", "main::free -> Bare(other)", "main::free -> Super(save)",
                       "main::free -> Bare(super)", "main::free -> Self(save)"}));
    // Resolved CALLS edges come after every edge of the walk.
    EXPECT_EQ(parse.edges.back().category, edge_category::CALLS);
}

TEST(PythonCalls, NestedDefinitionsOwnTheirCalls) {
    // Each call belongs to the innermost extracted definition around it, and module-level calls,
    // arguments included, to the module; c() inside a function nested in a method is not reported
    // at all, as such functions are not extracted.
    const FileParse parse = python_test::parse(
        "def outer():\n    a()\n    def inner():\n        b()\n"
        "class A:\n    def m(self):\n        def hidden():\n            c()\n        d()\n"
        "setup(e())\n");
    EXPECT_EQ(calls_of(parse),
              (Strings{"main::outer -> Bare(a)", "main::outer::inner -> Bare(b)", "main::A::m -> Bare(d)",
                       "main -> Bare(setup)", "main -> Bare(e)"}));
}

TEST(PythonUrlPatterns, RoutesFromPathCalls) {
    // Entries of urlpatterns become ROUTE nodes named ANY plus the first literal argument, or the
    // name= keyword when the first argument is not a literal; urls.path counts, but
    // urls.re_path('no'), re_path_x, the empty url('') and a path() inside a function make
    // nothing.
    const FileParse parse = python_test::parse(
        "urlpatterns = [\n"
        "    path('users/', views.users),\n"
        "    re_path(r'^api/(?P<v>[0-9]+)/$', views.api),\n"
        "    path(ROUTE_NAME, view, name='home'),\n"
        "    urls.path(\"x\"),\n    urls.re_path('no'),\n    re_path_x('no'),\n    url(''),\n"
        "]\n"
        "def f():\n    path('inside/')\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ROUTE),
              (Strings{"ANY x", "ANY home", "ANY ^api/(?P<v>[0-9]+)/$", "ANY users/"}));
    const Node* route = find_node(parse, node_kind::ROUTE, "ANY users/");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->confidence, Confidence::Medium);
    EXPECT_EQ(route->cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, "ANY")}));
    // The view arguments are not linked: no HANDLED_BY edge is made.
    EXPECT_TRUE(edges_of(parse, edge_category::HANDLED_BY).empty());
}

TEST(PythonUrlPatterns, FirstQuotedLiteral) {
    const std::string long_256(256, 'a');
    const std::string long_257(257, 'a');
    // The first literal in single or double quotes, quotes removed and escapes left as written; an
    // escaped quote does not end it. Empty, unterminated and quoteless text give no value, and the
    // content limit falls between 256 and 257 bytes.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"'a', \"b\")", "a"},
        {"x, \"it's\")", "it's"},
        {R"('a\'b')", R"(a\'b)"},
        {"''", std::nullopt},
        {"'open", std::nullopt},
        {"no quotes", std::nullopt},
        {"'" + long_256 + "'", long_256},
        {"'" + long_257 + "'", std::nullopt},
    };
    for (const auto& [text, literal] : cases) {
        const auto found = first_quoted_literal(text);
        // The found value is turned into an owned string so it compares with the expected
        // optional.
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, literal) << text;
    }
}

TEST(PythonHttpClients, ClientReceivers) {
    // Leading underscores are skipped and case does not matter, so __api, _client and HTTP count
    // as clients; plurals, the empty name and a lone underscore do not.
    for (std::string_view name : {"api", "HTTP", "httpx", "requests", "client", "session", "httpclient", "_client",
                                  "AsyncClient", "aiohttp_session", "__api"}) {
        EXPECT_TRUE(is_http_client_receiver(name)) << name;
    }
    for (std::string_view name : {"clients", "sessions", "response", "apis", "", "_"}) {
        EXPECT_FALSE(is_http_client_receiver(name)) << name;
    }
}

// Every call of a chain a.b().b()... has the chain so far as its receiver;
// kept whole, the receivers of 20,000 calls would add up to gigabytes.
TEST(PythonCalls, LongCallChainKeepsReceiversBounded) {
    std::string source = "a = a";
    // Builds a = a.b().b()... with 20,000 calls, each one's receiver being the whole chain before
    // it.
    for (int i = 0; i < 20000; ++i) source += ".b()";
    source += "\n";
    const FileParse parse = python_test::parse(source);
    ASSERT_EQ(parse.calls.size(), 20000u);
    std::size_t total = 0;
    for (const Call& call : parse.calls) {
        const auto* complex = std::get_if<ComplexReceiverCall>(&call.second);
        // The innermost a.b() has the plain name a as receiver, so it is an Attr call, not
        // Complex.
        if (complex == nullptr) continue;
        EXPECT_LE(complex->receiver.size(), max_receiver_text_bytes);
        total += complex->receiver.size();
    }
    EXPECT_LE(total, 20000u * max_receiver_text_bytes);
    // The first pending call is the outermost one of the chain; its receiver is cut short but
    // still starts with the chain's own text.
    const auto* last = std::get_if<ComplexReceiverCall>(&parse.calls.front().second);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->receiver.substr(0, 9), "a.b().b()");
}

}  // namespace
}  // namespace tarnwick::python_test
