// Java methods: METHOD nodes, the calls of their bodies with Java's
// qualifier mapping, and template- and reactive-style HTTP client calls.
#include <gtest/gtest.h>

#include "java_test_support.h"

namespace tarnwick::java_test {
namespace {

// Wraps a statement in method run of class Svc, so every call and endpoint in a case belongs to
// src::shop::Api::Svc::run.
std::string in_class(std::string_view body) {
    return "class Svc {\n  void run() {\n" + std::string(body) + "\n  }\n}\n";
}

TEST(JavaMethods, MethodsAndConstructorsBecomeMethodNodes) {
    const FileParse p = parse(
        "class OrderService {\n"
        "  /** Builds it. */\n"
        "  @Deprecated public OrderService(Repo r) {}\n"
        "  int total(int a) { return a; }\n"
        "  int total(int a, int b) { return a + b; }\n"
        "  abstract void later();\n"
        "}\n");
    const std::string type = "src::shop::Api::OrderService";
    // Overloads are not merged: both total methods get a node under the same qualified name. The
    // abstract later, which has no body, also gets a node.
    EXPECT_EQ(qnames_of_kind(p, node_kind::METHOD),
              (Strings{type + "::OrderService", type + "::total", type + "::total", type + "::later"}));
    const Node* constructor = find_node(p, node_kind::METHOD, type + "::OrderService");
    ASSERT_NE(constructor, nullptr);
    // The CODE cell starts at the annotation and runs to the end of the body. The Javadoc appears
    // only in the DOC cell.
    EXPECT_EQ(cell_text(*constructor, cell_type::CODE), "@Deprecated public OrderService(Repo r) {}");
    EXPECT_EQ(cell_text(*constructor, cell_type::DOC), "Builds it.");
    EXPECT_EQ(p.nav.parents.at(constructor->id), id_of(node_kind::CLASS, type));
    // Four children, with each overload counted separately.
    EXPECT_EQ(p.nav.children.at(id_of(node_kind::CLASS, type)).size(), 4u);
}

TEST(JavaMethods, CallQualifiers) {
    struct Case {
        std::string_view statement;
        Strings calls;  // as recorded, latest statement first
    };
    // Unqualified calls and "this." calls are Self. A plain identifier receiver gives Attr. Any
    // other receiver, such as this.x, super, a call result or a literal, gives Complex with its
    // receiver text. Calls inside a lambda, a local class or an anonymous class's method are not
    // recorded, but those in an anonymous class's field initializer are.
    const Case cases[] = {
        {"save();", {"Self(save)"}},
        {"this.save();", {"Self(save)"}},
        {"repo.save(x);", {"Attr(repo,save)"}},
        {"this.repo.save(x);", {"Complex(this.repo,save)"}},
        {"super.close();", {"Complex(super,close)"}},
        {"a.b().f();", {"Complex(a.b(),f)", "Attr(a,b)"}},
        {"\"text\".trim();", {"Complex(\"text\",trim)"}},
        {"a(b());", {"Self(a)", "Self(b)"}},
        {"first(); second();", {"Self(second)", "Self(first)"}},
        {"list.forEach(x -> handle(x));", {"Attr(list,forEach)"}},
        {"class Local { void m() { inner(); } }", {}},
        {"Runnable r = new Runnable() { public void run() { hidden(); } };", {}},
        {"new Thread(new Object() { int v = shown(); });", {"Self(shown)"}},
    };
    for (const Case& c : cases) {
        const FileParse p = parse(in_class(c.statement));
        Strings seen;
        for (const auto& [caller, qualifier] : p.calls) {
            // Every recorded call belongs to run, even the one found inside new Object() {...}.
            EXPECT_EQ(caller, id_of(node_kind::METHOD, "src::shop::Api::Svc::run")) << c.statement;
            seen.push_back(qualifier_text(qualifier));
        }
        EXPECT_EQ(seen, c.calls) << c.statement;
    }
}

TEST(JavaMethods, LongReceiverChainsKeepBoundedReceiverTexts) {
    std::string chain = "a";
    // This gives 2000 calls. The first, a.b(), is Attr. The receiver of the outermost call is the
    // chain before its last ".b()": 1 + 4 × 1999 = 7997 characters, which must be cut to 256 or
    // fewer.
    for (int i = 0; i < 2000; ++i) chain += ".b()";
    const FileParse p = parse(in_class(chain + ";"));
    ASSERT_EQ(p.calls.size(), 2000u);
    for (const auto& [caller, qualifier] : p.calls) {
        if (const auto* complex = std::get_if<ComplexReceiverCall>(&qualifier)) {
            EXPECT_LE(complex->receiver.size(), 256u);
        }
    }
}

// The qualified name and confidence of one ENDPOINT node, compared as a pair.
struct EndpointSeen {
    std::string qname;
    Confidence confidence;
    bool operator==(const EndpointSeen&) const = default;
};

std::vector<EndpointSeen> endpoints_of(const FileParse& p) {
    std::vector<EndpointSeen> out;
    // Endpoints are collected in the order of p.nodes.
    for (const Node& node : p.nodes) {
        if (p.nav.kinds.at(node.id) == node_kind::ENDPOINT) out.push_back({p.nav.qnames.at(node.id), node.confidence});
    }
    return out;
}

TEST(JavaHttpClients, TemplateAndReactiveCalls) {
    struct Case {
        std::string_view statement;
        std::vector<EndpointSeen> endpoints;
    };
    const Confidence strong = Confidence::Strong;
    const Confidence medium = Confidence::Medium;
    // Template methods take the verb from their name. exchange and execute take it from the last
    // segment of an HttpMethod constant, upper-cased; TRACE or a variable gives no endpoint.
    // Scheme, host, port and query are dropped. A variable joined into the path is written as ${…}
    // and lowers the confidence to Medium.
    const Case cases[] = {
        {"restTemplate.getForObject(\"https://orders.internal:8080/api/orders/\", Order[].class);",
         {{"endpoint:GET:/api/orders/", strong}}},
        {"rest.postForEntity(\"/api/orders?x=1\", o, Order.class);", {{"endpoint:POST:/api/orders", strong}}},
        {"rest.patchForObject(\"/p\", o, X.class);", {{"endpoint:PATCH:/p", strong}}},
        {"rest.headForHeaders(\"/h\");", {{"endpoint:HEAD:/h", strong}}},
        {"rest.optionsForAllow(\"/o\");", {{"endpoint:OPTIONS:/o", strong}}},
        {"rest.put(\"/u\", o);", {{"endpoint:PUT:/u", strong}}},
        {"rest.delete(\"/d\");", {{"endpoint:DELETE:/d", strong}}},
        {"rest.exchange(\"/api/x\", HttpMethod.POST, entity, String.class);", {{"endpoint:POST:/api/x", strong}}},
        {"rest.execute(\"/api/x\", org.springframework.http.HttpMethod.delete, cb, ex);",
         {{"endpoint:DELETE:/api/x", strong}}},
        {"rest.exchange(\"/api/x\", method, entity, String.class);", {}},
        {"rest.exchange(\"/api/x\", HttpMethod.TRACE, entity, String.class);", {}},
        {"webClient.get().uri(\"/users/\" + id).retrieve();", {{"endpoint:GET:/users/${\u2026}", medium}}},
        {"webClient.method(HttpMethod.PUT).uri(\"/a\").retrieve();", {{"endpoint:PUT:/a", strong}}},
        {"webClient.post().header(\"k\", \"v\").uri(\"/a\");", {{"endpoint:POST:/a", strong}}},
        {"webClient.mutate().uri(\"/a\");", {}},
        {"builder.uri(\"/a\");", {}},
        {"uri(\"/a\");", {}},
        {"map.put(\"/k\", v);", {{"endpoint:PUT:/k", strong}}},
        {"map.put(\"k\", v);", {}},
        {"client.getForEntity(url, String.class);", {}},
        {"rest.getForObject(\"/a/\" + id, X.class);", {{"endpoint:GET:/a/${\u2026}", medium}}},
        // A base held in a variable is the host part: the path starts at "/".
        {"rest.getForObject(BASE + \"/a\", X.class);", {{"endpoint:GET:/a", medium}}},
        {"webClient.get().uri(baseUrl + \"/owners/\" + id).retrieve();", {}},
        {"webClient.get().uri(this.baseUrl + \"/owners\").retrieve();", {{"endpoint:GET:/owners", medium}}},
        {"rest.getForObject(BASE + \"a\", X.class);", {}},
        // Only the direct operands count: "/a/" + id nests to the left.
        {"rest.getForObject(\"/a/\" + id + \"/b\", X.class);", {}},
        {"rest.getForObject(a + b, X.class);", {}},
        {"rest.getForObject();", {}},
        {"list.forEach(x -> rest.getForObject(\"/hidden\", X.class));", {}},
    };
    for (const Case& c : cases) {
        const FileParse p = parse(in_class(c.statement));
        EXPECT_EQ(endpoints_of(p), c.endpoints) << c.statement;
        // Each endpoint found adds exactly one CALLS edge from run.
        EXPECT_EQ(edges_of(p, edge_category::CALLS).size(), c.endpoints.size()) << c.statement;
    }
}

TEST(JavaHttpClients, EndpointHitCellAndOneNodePerFile) {
    const FileParse p = parse(
        "class Svc {\n"
        "  void a() {\n"
        "      rest.getForObject(\"/x\", X.class);\n"
        "    rest.getForObject(\"/x\", X.class);\n"
        "  }\n"
        "  void b() { rest.getForObject(\"/x\", X.class); }\n"
        "}\n");
    // Three calls to the same verb and path share one ENDPOINT node.
    ASSERT_EQ(endpoints_of(p).size(), 1u);
    const Node* endpoint = find_node(p, node_kind::ENDPOINT, "endpoint:GET:/x");
    ASSERT_NE(endpoint, nullptr);
    // The body walk visits later statements first, so the first call made is
    // the one on line 4, column 5.
    EXPECT_EQ(cell_text(*endpoint, cell_type::ENDPOINT_HIT),
              R"({"method":"GET","path":"/x","file":"src/shop/Api.java","line":4,"col":5,"confidence":"strong"})");
    EXPECT_EQ(p.nav.names.at(endpoint->id), "GET /x");
    // Each call adds its own CALLS edge, so a, with two calls, has two identical edges.
    EXPECT_EQ(edges_of(p, edge_category::CALLS),
              (Strings{"src::shop::Api::Svc::a -> endpoint:GET:/x", "src::shop::Api::Svc::a -> endpoint:GET:/x",
                       "src::shop::Api::Svc::b -> endpoint:GET:/x"}));
    // The calls are recorded as well.
    EXPECT_EQ(calls_of(p).size(), 3u);
}

TEST(JavaHttpClients, LongUriChainsAreReadOnce) {
    std::string chain = "webClient.get()";
    for (int i = 0; i < 3000; ++i) chain += ".uri(\"/u\")";
    const FileParse p = parse(in_class(chain + ";"));
    // All 3000 uri calls on one get() chain lead to the same single endpoint. Each uri call still
    // adds a CALLS edge, giving 3000.
    EXPECT_EQ(endpoints_of(p), (std::vector<EndpointSeen>{{"endpoint:GET:/u", Confidence::Strong}}));
    EXPECT_EQ(edges_of(p, edge_category::CALLS).size(), 3000u);
}

}  // namespace
}  // namespace tarnwick::java_test
