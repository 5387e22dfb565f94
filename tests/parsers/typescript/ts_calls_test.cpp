/*
 * Tests how the TypeScript parser turns calls into graph data. Calls to fetch, or to verb methods
 * of an imported or this-member client, become ENDPOINT nodes named endpoint:METHOD:path, each
 * with a confidence. Calls to functions and methods defined in the file become CALLS edges. All
 * other calls stay in parse.calls for the linker, as bare, attribute, self-method or
 * complex-receiver calls. endpoints_of gathers the endpoint nodes, and EndpointSeen's equality and
 * printer let the case tables compare them and report mismatches. Every parse comes from parse_ts,
 * whose file is src/api/client.ts.
 */
#include "parsers/code/typescript/ts_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/typescript/ts_parse_fixture.h"
#include "text/receiver_text.h"

namespace tarnwick::ts_test {
namespace {

// The defaulted equality compares qname and confidence together, so a case fails on a changed
// confidence even when the name matches.
struct EndpointSeen {
    std::string qname;
    Confidence confidence = Confidence::Strong;
    bool operator==(const EndpointSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EndpointSeen& seen) {
    return out << seen.qname << " (" << confidence_name(seen.confidence) << ")";
}

// Looks up each node's kind and qname in parse.nav by id, in parse.nodes order. An endpoint hit at
// two call sites therefore appears twice.
std::vector<EndpointSeen> endpoints_of(const FileParse& parse) {
    std::vector<EndpointSeen> found;
    for (const Node& node : parse.nodes)
        if (parse.nav.kinds.at(node.id) == node_kind::ENDPOINT)
            found.push_back({parse.nav.qnames.at(node.id), node.confidence});
    return found;
}

struct EndpointCase {
    std::string source;
    std::vector<EndpointSeen> endpoints;
};

TEST(TypescriptCalls, HttpClientCallsBecomeEndpoints) {
    // Each interpolation in a template path shows up in the expected name as this placeholder.
    const std::string placeholder = "${\xE2\x80\xA6}";
    // A literal path is Strong, while a template with an interpolation or a leading variable base
    // is Medium. A non-literal URL is <unresolved> and Weak. Options the parser cannot read, such
    // as a variable or a non-literal method, lower the confidence one step: Strong to Medium,
    // Medium to Weak. A literal method key in an object literal sets the verb, upper-cased.
    const auto S = Confidence::Strong, M = Confidence::Medium, W = Confidence::Weak;
    // A single leading interpolation followed by a slash is dropped as the host; `${API}orders`
    // and two leading interpolations are kept. Verb calls count only on an imported client name.
    // So axios without an import, a side-effect import, an upper-case verb, an express app and a
    // two-level receiver yield nothing. For buildUrl('/a', '/b') the path is /b and Weak. Calls in
    // a nested function or class expression are skipped, but arrow functions are walked.
    const std::vector<EndpointCase> cases = {
        {"fetch('/api/users')", {{"endpoint:GET:/api/users", S}}},
        {"fetch(`/api/users/${id}`)", {{"endpoint:GET:/api/users/" + placeholder, M}}},
        {"fetch(`/api/users`)", {{"endpoint:GET:/api/users", S}}},
        // A leading base held in a variable is the host part.
        {"fetch(`${BASE_URL}/orders/${id}`)", {{"endpoint:GET:/orders/" + placeholder, M}}},
        {"fetch(`${API}/orders`)", {{"endpoint:GET:/orders", M}}},
        {"fetch(`${API}orders`)", {{"endpoint:GET:" + placeholder + "orders", M}}},
        {"fetch(`${a}${b}/orders`)", {{"endpoint:GET:" + placeholder + placeholder + "/orders", M}}},
        {"fetch(``)", {{"endpoint:GET:", S}}},
        {"fetch(url)", {{"endpoint:GET:<unresolved>", W}}},
        {"fetch(base + '/x')", {{"endpoint:GET:<unresolved>", W}}},
        {"fetch()", {}},
        {"fetch('/x', { method: 'post' })", {{"endpoint:POST:/x", S}}},
        {"fetch('/x', { 'method': \"put\", body })", {{"endpoint:PUT:/x", S}}},
        {"fetch('/x', options)", {{"endpoint:GET:/x", M}}},
        {"fetch(`/x/${id}`, options)", {{"endpoint:GET:/x/" + placeholder, W}}},
        {"fetch('/x', { method: verb })", {{"endpoint:GET:/x", M}}},
        {"fetch('/x', { headers: {}, method: 'delete' })", {{"endpoint:DELETE:/x", S}}},
        {"fetch(buildUrl('/a', '/b'))", {{"endpoint:GET:/b", W}}},
        {"fetch(buildUrl(base))", {{"endpoint:GET:<unresolved>", W}}},
        {"fetch('https://example.com/api?x=1')", {{"endpoint:GET:https://example.com/api?x=1", S}}},
        {"import axios from 'axios';\naxios.post('/api/orders', body)", {{"endpoint:POST:/api/orders", S}}},
        {"axios.post('/api/orders', body)", {}},
        {"import * as http from './http';\nhttp.get('/a')", {{"endpoint:GET:/a", S}}},
        {"import { client as api } from './http';\napi.patch('/a')", {{"endpoint:PATCH:/a", S}}},
        {"import './http';\nhttp.get('/a')", {}},
        {"import axios from 'axios';\naxios.GET('/x')", {}},
        {"import axios from 'axios';\naxios.get()", {}},
        {"const app = express();\napp.get('/users', handler)", {}},
        {"api.client.get('/x')", {}},
        {"function f() { fetch('/outer'); function g() { fetch('/inner') } }", {{"endpoint:GET:/outer", S}}},
        {"function f() { const C = class { m() { fetch('/in') } }; }", {}},
        {"function f() { [1].map(() => fetch('/arrow')) }", {{"endpoint:GET:/arrow", S}}},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(endpoints_of(parse_ts(c.source)), c.endpoints);
    }
}

// A verb call with one literal argument requests it only when the literal is
// a URL or a path; a server's settings getter or a map's lookup requests
// nothing.
TEST(TypescriptCalls, OneLiteralArgumentMustNameAUrlOrAPath) {
    const std::string placeholder = "${\xE2\x80\xA6}";
    const auto S = Confidence::Strong, M = Confidence::Medium, W = Confidence::Weak;
    // The literals that count here start with a slash, a scheme, or a leading base followed by a
    // slash. A settings key, a cache key, an interpolation alone and an empty string give nothing.
    // The last case shows that a comment after the literal does not count as a second argument.
    const std::vector<EndpointCase> cases = {
        {"class Req { get protocol() { return this.app.get('trust proxy fn') } }", {}},
        {"class Req { get subdomains() { return this.app.get(\"subdomain offset\") } }", {}},
        {"import cache from './cache';\ncache.get(`user:${id}`)", {}},
        {"import cache from './cache';\ncache.get(`${prefix}`)", {}},
        {"import cache from './cache';\ncache.delete('')", {}},
        {"class Api { items() { return this.http.get('/api/items') } }", {{"endpoint:GET:/api/items", S}}},
        {"import { api } from './http';\napi.get('https://shop.example.com/api/x')",
         {{"endpoint:GET:https://shop.example.com/api/x", S}}},
        {"import { api } from './http';\napi.delete(`${BASE}/orders/${id}`)", {{"endpoint:DELETE:/orders/" + placeholder, M}}},
        {"import { api } from './http';\napi.post(`/orders/${id}`)", {{"endpoint:POST:/orders/" + placeholder, M}}},
        // Not a literal, or not alone: as before.
        {"import { api } from './http';\napi.get(url)", {{"endpoint:GET:<unresolved>", W}}},
        {"import { api } from './http';\napi.get('orders', { params })", {{"endpoint:GET:orders", S}}},
        {"import { api } from './http';\napi.get('/x' /* the list */)", {{"endpoint:GET:/x", S}}},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(endpoints_of(parse_ts(c.source)), c.endpoints);
    }
}

// this.http.get makes an endpoint without any import and still stays in parse.calls as a
// complex-receiver call. this.get makes no endpoint and is left as a self-method call.
TEST(TypescriptCalls, ThisMemberClientCountsWithoutImport) {
    const FileParse parse = parse_ts(
        "class Api {\n"
        "  items() { return this.http.get('/api/items') }\n"
        "  other() { this.get('/x') }\n"
        "}\n");
    EXPECT_EQ(endpoints_of(parse), (std::vector<EndpointSeen>{{"endpoint:GET:/api/items", Confidence::Strong}}));
    const NodeId items = id_of(node_kind::METHOD, "src::api::client::Api::items");
    const NodeId other = id_of(node_kind::METHOD, "src::api::client::Api::other");
    const std::vector<Call> expected = {{items, ComplexReceiverCall{"this.http", "get"}},
                                        {other, SelfMethodCall{"get"}}};
    EXPECT_EQ(parse.calls, expected);
}

TEST(TypescriptCalls, EndpointHitPayloadUsesStandardJsonEscaping) {
    // The string keeps its escape sequence as written; the template's tab is a
    // raw control character.
    const FileParse parse = parse_ts("function load() {\n  fetch('/a\\\\b\"c')\n  return fetch(`/t\t${x}`)\n}");
    // The two endpoint hits take the last two of the four nodes.
    ASSERT_EQ(parse.nodes.size(), 4u);
    // Sibling calls are met last-first, so the template call comes first.
    const Node& tab = parse.nodes[2];
    const Node& quote = parse.nodes[3];
    ASSERT_EQ(tab.cells.size(), 1u);
    EXPECT_EQ(tab.cells[0].kind, cell_type::ENDPOINT_HIT);
    // The payload is JSON, so the raw tab, the literal's backslashes and its quote are all escaped
    // in path. Line and column count from 1: this fetch sits at column 10, after two spaces and
    // "return ".
    EXPECT_EQ(*payload_text(tab.cells[0].payload),
              "{\"method\":\"GET\",\"path\":\"/t\\t${\xE2\x80\xA6}\",\"file\":\"src/api/client.ts\","
              "\"line\":3,\"col\":10,\"confidence\":\"medium\"}");
    EXPECT_EQ(*payload_text(quote.cells.at(0).payload),
              "{\"method\":\"GET\",\"path\":\"/a\\\\\\\\b\\\"c\",\"file\":\"src/api/client.ts\","
              "\"line\":2,\"col\":3,\"confidence\":\"strong\"}");
    // Names stay raw.
    EXPECT_EQ(parse.nav.qnames.at(tab.id), "endpoint:GET:/t\t${\xE2\x80\xA6}");
    // The node's name is the verb, a space and the raw path. Endpoint nodes get no parent in
    // nav.parents.
    EXPECT_EQ(parse.nav.names.at(quote.id), "GET /a\\\\b\"c");
    EXPECT_FALSE(parse.nav.parents.contains(quote.id));
}

// Two call sites give two nodes that share one id, each with its own hit payload: column 16
// follows "function a() { ", and column 3 follows two spaces. Each caller also gets its own Strong
// CALLS edge.
TEST(TypescriptCalls, EveryCallSiteGetsItsOwnEndpointNodeAndEdge) {
    const FileParse parse = parse_ts("function a() { fetch('/a') }\nfunction b() {\n  fetch('/a')\n}");
    const NodeId endpoint = id_of(node_kind::ENDPOINT, "endpoint:GET:/a");
    std::vector<std::string> hits;
    for (const Node& node : parse.nodes)
        if (node.id == endpoint) hits.emplace_back(payload_text(node.cells.at(0).payload)->view());
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NE(hits[0].find("\"line\":1,\"col\":16"), std::string::npos) << hits[0];
    EXPECT_NE(hits[1].find("\"line\":3,\"col\":3"), std::string::npos) << hits[1];
    const std::vector<Edge> expected = {
        {member_id(node_kind::FUNCTION, "a"), endpoint, edge_category::CALLS, Confidence::Strong},
        {member_id(node_kind::FUNCTION, "b"), endpoint, edge_category::CALLS, Confidence::Strong},
    };
    EXPECT_EQ(edges_of_category(parse, edge_category::CALLS), expected);
    EXPECT_EQ(parse.nav.qnames.at(endpoint), "endpoint:GET:/a");
}

// Calls to a local function, and this-calls to a method of the enclosing class, resolve to edges;
// a top-level call is charged to the module node. In run, this.save stays a self-method call, and
// the imported helper stays a bare call for the linker. obj.method is an attribute call, a.b.c has
// the complex receiver a.b, and f()() leaves only the bare call f. super() in the constructor
// leaves nothing, while super.flush() stays as a complex-receiver call.
TEST(TypescriptCalls, CallsResolveInsideTheFileOrWaitForTheLinker) {
    const FileParse parse = parse_ts(
        "import { helper } from './util';\n"
        "function local() {}\n"
        "function run() { local(); helper(); this.save(); obj.method(); a.b.c(); f()(); }\n"
        "class Store {\n"
        "  save() {}\n"
        "  constructor() { super(); }\n"
        "  flush() { this.save(); this.missing(); super.flush(); }\n"
        "}\n"
        "local();\n");
    const NodeId module = id_of(node_kind::MODULE, test_module);
    const NodeId local = member_id(node_kind::FUNCTION, "local");
    const NodeId run = member_id(node_kind::FUNCTION, "run");
    const NodeId save = id_of(node_kind::METHOD, "src::api::client::Store::save");
    const NodeId flush = id_of(node_kind::METHOD, "src::api::client::Store::flush");
    // Sibling calls are met last-first; an outer call before the calls inside it.
    const std::vector<Edge> expected_calls = {
        {run, local, edge_category::CALLS, Confidence::Strong},
        {flush, save, edge_category::CALLS, Confidence::Strong},
        {module, local, edge_category::CALLS, Confidence::Strong},
    };
    EXPECT_EQ(edges_of_category(parse, edge_category::CALLS), expected_calls);
    const std::vector<Call> expected_left = {
        {run, BareCall{"f"}},
        {run, ComplexReceiverCall{"a.b", "c"}},
        {run, AttributeCall{"obj", "method"}},
        {run, SelfMethodCall{"save"}},
        {run, BareCall{"helper"}},
        {flush, ComplexReceiverCall{"super", "flush"}},
        {flush, SelfMethodCall{"missing"}},
    };
    EXPECT_EQ(parse.calls, expected_left);
}

// The call walk passes over subtrees whose bytes hold no '(' and no '`': the
// calls it must still find, and the texts that hold no call of run.
TEST(TypescriptCalls, CallWalkFindsEveryCallAndPassesOverTheRest) {
    struct Case {
        std::string body;
        std::vector<std::string> callees;  // the bare calls of run, in the order met
    };
    // Only run's bare calls are collected. Tagged templates count as calls of the tag, and c?.(d)
    // counts as a call of c. A decorator, a new expression, parentheses inside strings or a
    // comment, and calls in nested functions and class expressions give none. Arrow arguments are
    // walked, and unclosed argument lists still yield both calls.
    const std::vector<Case> cases = {
        {"tag`a ${b} c`;", {"tag"}},
        {"const q = sql`select ${pick(1)}`;", {"sql", "pick"}},
        {"x = a ? b : c?.(d);", {"c"}},
        {"@dec() class K {}", {}},
        {"const s = '(' + \"(\" + `(`; // f()", {}},
        {"const k = new Foo(); let n = a.b.c;", {}},
        {"function inner() { hidden(); } class C { m() { hidden(); } }", {}},
        {"const v = class { m() { hidden(); } }; arrow(() => seen());", {"arrow", "seen"}},
        {"if (a) { b(); } else { c(); }", {"c", "b"}},
        {"go(1, ; after();", {"after", "go"}},
        {"go(1; after();", {"after", "go"}},
    };
    for (const Case& test : cases) {
        const FileParse parse = parse_ts("function run() { " + test.body + " }\n");
        const NodeId run = member_id(node_kind::FUNCTION, "run");
        std::vector<std::string> callees;
        for (const Call& call : parse.calls) {
            const auto* bare = std::get_if<BareCall>(&call.second);
            if (call.first == run && bare != nullptr) callees.push_back(bare->name);
        }
        EXPECT_EQ(callees, test.callees) << test.body;
    }
}

// The recursive go() resolves to go. Its edge sits between the DEFINES edge and the endpoint edge,
// although fetch is written first.
TEST(TypescriptCalls, ResolvedCallEdgesComeBeforeEndpointEdges) {
    const FileParse parse = parse_ts("function go() { fetch('/x'); go(); }");
    ASSERT_EQ(parse.edges.size(), 3u);
    EXPECT_EQ(parse.edges[0].category, edge_category::DEFINES);
    EXPECT_EQ(parse.edges[1].to, member_id(node_kind::FUNCTION, "go"));
    EXPECT_EQ(parse.edges[2].to, id_of(node_kind::ENDPOINT, "endpoint:GET:/x"));
}

// With options the confidence drops one step and stops at Weak; without options it is kept. The
// method stays GET.
TEST(TypescriptCalls, DefaultFetchMethodWeakensOnlyWithOptions) {
    using typescript::default_fetch_method;
    EXPECT_EQ(default_fetch_method(Confidence::Strong, false).confidence, Confidence::Strong);
    EXPECT_EQ(default_fetch_method(Confidence::Strong, true).confidence, Confidence::Medium);
    EXPECT_EQ(default_fetch_method(Confidence::Medium, true).confidence, Confidence::Weak);
    EXPECT_EQ(default_fetch_method(Confidence::Weak, true).confidence, Confidence::Weak);
    EXPECT_EQ(default_fetch_method(Confidence::Weak, true).method, "GET");
}

// Every call of a chain a.b().b()... has the chain so far as its receiver;
// kept whole, the receivers of 20,000 calls would add up to gigabytes.
TEST(TypescriptCalls, LongCallChainKeepsReceiversBounded) {
    std::string source = "a = a";
    for (int i = 0; i < 20000; ++i) source += ".b()";
    source += ";\n";
    const FileParse parse = parse_ts(source);
    std::size_t complex_calls = 0;
    for (const Call& call : parse.calls) {
        const auto* complex = std::get_if<ComplexReceiverCall>(&call.second);
        if (complex == nullptr) continue;
        ++complex_calls;
        EXPECT_LE(complex->receiver.size(), max_receiver_text_bytes);
        EXPECT_TRUE(complex->receiver.starts_with("a.b()")) << complex->receiver;
    }
    // Every complex receiver keeps the chain's start within the byte cap. One of the 20,000 calls
    // is not a complex-receiver call.
    EXPECT_EQ(complex_calls, 19999u);
}

}  // namespace
}  // namespace tarnwick::ts_test
