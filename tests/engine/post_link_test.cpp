/*
 * Tests for the post-link pass over a merged graph. Small builders turn Spec rows into RepoGraphs
 * with navigation entries and merge them with any given cross edges. Each test runs post_link_pass
 * once, then reads back node confidences, node cells or the cross edges of one category. The cases
 * cover confidence demotion on test paths, HTTP pairing of routes and endpoints, TESTS edges from
 * tests to the code they run, DOCUMENTS edges from doc sections to named code, provenance words
 * with their ORIGIN cells, and the final order of cross edges.
 */
#include "engine/post_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

// One node to build. Every field past the qualified name has a default: Strong confidence, no
// cells and repository 1. An empty name is filled in by graph_of.
struct Spec {
    NodeId id;
    NodeKind kind;
    std::string qname;
    std::string name = {};  // defaults to the last segment
    Confidence confidence = Confidence::Strong;
    std::vector<Cell> cells = {};
    RepoId repo = 1;
};

// Builds one RepoGraph with a Node per spec, in the specs' order, and registers each spec's id,
// name, qname and kind in the graph's navigation with add_node.
RepoGraph graph_of(const std::vector<Spec>& specs) {
    RepoGraph graph;
    for (const Spec& spec : specs) {
        graph.nodes.push_back(Node{spec.id, spec.repo, spec.confidence, spec.cells});
        std::string name = spec.name;
        if (name.empty()) {
            // Takes the text after the last "::". For "pkg::a::util" the last separator is at
            // index 6, so substr(8) gives "util". A qname with no "::", such as "test_models", is
            // its own name.
            const auto at = spec.qname.rfind("::");
            name = at == std::string::npos ? spec.qname : spec.qname.substr(at + 2);
        }
        add_node(graph.nav, spec.id, name, spec.qname, spec.kind, std::nullopt);
    }
    return graph;
}

// Makes one RepoGraph per inner vector, in order, and moves the given cross edges in unchanged, so
// tests can seed edges before the pass runs.
MergedGraph merged_of(std::vector<std::vector<Spec>> graphs, std::vector<Edge> cross = {}) {
    MergedGraph merged;
    for (const auto& specs : graphs) merged.graphs.push_back(graph_of(specs));
    merged.cross_edges = std::move(cross);
    return merged;
}

// Searches every graph linearly and returns the first node with the id. An absent id throws, so a
// wrong id fails the test instead of reading a wrong node.
const Node& node_by_id(const MergedGraph& merged, NodeId id) {
    for (const RepoGraph& graph : merged.graphs) {
        for (const Node& node : graph.nodes) {
            if (node.id == id) return node;
        }
    }
    throw std::out_of_range("no such node");
}

// Keeps the matching edges in their stored order. After the pass that order is the sorted one, so
// tests can compare against ordered expectations.
std::vector<Edge> edges_of(const MergedGraph& merged, EdgeCategory category) {
    std::vector<Edge> out;
    std::copy_if(merged.cross_edges.begin(), merged.cross_edges.end(), std::back_inserter(out),
                 [&](const Edge& e) { return e.category == category; });
    return out;
}

// The (from, to) pairs of the category's cross edges after the pass, in their
// final order.
std::vector<std::pair<NodeId, NodeId>> links_after_post_link(std::vector<std::vector<Spec>> graphs,
                                                             EdgeCategory category) {
    MergedGraph merged = merged_of(std::move(graphs));
    // The pass changes merged in place. Edges are read only afterwards.
    post_link_pass(merged);
    std::vector<std::pair<NodeId, NodeId>> links;
    for (const Edge& edge : edges_of(merged, category)) links.emplace_back(edge.from, edge.to);
    return links;
}

// The file is spliced into the JSON unescaped, so a caller whose name holds a quote must pass it
// already escaped, as OriginCells does.
Cell position(std::string file) {
    return json_cell(cell_type::POSITION, "{\"file\":\"" + file + "\",\"start_line\":0,\"end_line\":1}");
}

// The module of a code file as a parser makes it: named by the file's path
// without its extension, with the file's position.
Spec code_module(NodeId id, std::string qname, std::string_view extension = "py", RepoId repo = 1) {
    // Rebuilds the file path from the qname: each "::" becomes one '/', and the ++at skips the
    // second colon. For example, "tests::test_parser" with the default "py" becomes
    // "tests/test_parser.py". A lone ':' is copied as it is.
    std::string file;
    for (std::size_t at = 0; at < qname.size(); ++at) {
        if (qname.compare(at, 2, "::") == 0) {
            file += '/';
            ++at;
        } else {
            file += qname[at];
        }
    }
    file.append(".").append(extension);
    // The empty name lets graph_of take the last segment, as it would for a parsed module.
    return Spec{id, node_kind::MODULE, std::move(qname), "", Confidence::Strong, {position(file)}, repo};
}

// The module of a configuration file (a manifest, a Kubernetes or Compose
// file) as the build makes it: named by the file, without a position.
Spec config_module(NodeId id, std::string qname, std::string file_name, RepoId repo = 1) {
    // The file name becomes the node's name. For example, qname "config::test_cache" gets name
    // "test_cache.yml". No cells are given, so the node has no position.
    return Spec{id, node_kind::MODULE, std::move(qname), std::move(file_name), Confidence::Strong, {}, repo};
}

// A CODE text cell, the form in which doc sections carry their text here.
Cell excerpt(std::string text) { return text_cell(cell_type::CODE, std::move(text)); }

// The expected results of is_test_qname. A scope word such as test, tests, spec or __tests__
// counts in any case, but only when another segment follows it, so "app::test::x" is true while
// "a::test", "a::tests" and "spec" are false. The marks test_, _test, .spec and _Spec count on a
// segment in any case. Words that only resemble them, such as testing, specs, contest or
// parser-test, do not count, and neither does a single colon.
TEST(PostLink, TestQnames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"tests::conftest", true},       {"app::test::x", true},     {"pkg::util_test", true},
        {"src::components::button.spec", true}, {"test_models", true}, {"a::__TESTS__::b", true},
        {"SPEC::x", true},               {"a::Widget_Spec", true},   {"test_", true},
        {"app::testing::x", false},      {"latest", false},          {"spec", false},
        {"a::tests", false},             {"a::test", false},         {"", false},
        {"test", false},                 {"app::contest", false},
        // Scope words in any case, after overlapping separators, and the
        // look-alikes that only share their first letters or length.
        {"a:::test::b", true},           {"a::Spec::b", true},       {"a::TeSt_parser", true},
        {"a::_test", true},              {"a::parser.TEST", true},   {"a::specs::b", false},
        {"a::testx::b", false},          {"a::__tests_::b", false},  {"a::parser-test", false},
        {"a::tast_b", false},            {"tests:x", false},         {"a::test:", false},
    };
    // The qname is streamed so a failure names its case.
    for (const auto& [qname, expected] : cases) EXPECT_EQ(is_test_qname(qname), expected) << qname;
}

// Nodes on test-like paths such as tests, test, __mocks__, E2E, Fixtures or Example fall to Weak
// from Strong or Medium. Look-alike segments leave node 10 Strong, and "Attestation" leaves node 3
// Strong.
TEST(PostLink, TestPathDemotion) {
    MergedGraph merged = merged_of({{
        {1, node_kind::FUNCTION, "tests::test_api::client"},
        {2, node_kind::ROUTE, "route:/tests/run"},
        {3, node_kind::CLASS, "app::Attestation"},
        {4, node_kind::FUNCTION, "app::views::Example", "", Confidence::Medium},
        {5, node_kind::FUNCTION, "m::test"},
        {6, node_kind::MODULE, "src::__mocks__::api"},
        {8, node_kind::FUNCTION, "app::E2E::flow"},
        {9, node_kind::FUNCTION, "app::Fixtures::load"},
        // Segments of a word's length or first letter that are no word.
        {10, node_kind::FUNCTION, "app::tent::spectre::mock::fixtur::exampl::e2f"},
    }});
    // Node 7 is pushed straight into the graph, so it has no navigation entry and therefore no
    // qname for the pass to read. It is expected to keep Strong.
    merged.graphs[0].nodes.push_back(Node{7, 1, Confidence::Strong, {}});  // no navigation entry
    post_link_pass(merged);
    // Node 2 ends Medium because it is a route with no HTTP pairing, not because of its path. Node
    // 5, "m::test", is demoted although is_test_qname("a::test") is false, so demotion is not
    // decided by is_test_qname alone.
    const std::vector<std::pair<NodeId, Confidence>> expected = {
        {1, Confidence::Weak},   {2, Confidence::Medium}, {3, Confidence::Strong}, {4, Confidence::Weak},
        {5, Confidence::Weak},   {6, Confidence::Weak},   {7, Confidence::Strong}, {8, Confidence::Weak},
        {9, Confidence::Weak},   {10, Confidence::Strong},
    };
    for (const auto& [id, confidence] : expected) EXPECT_EQ(node_by_id(merged, id).confidence, confidence) << id;
}

// Routes and endpoints joined by an HTTP_CALLS cross edge (4 to 1) keep Strong, while unpaired
// ones fall to Medium. An already Weak route stays Weak. Endpoint 7 is joined only by a GRPC_CALLS
// edge, which does not count, so it also drops to Medium. The function it points to keeps Strong.
TEST(PostLink, RoutesAndEndpointsNeedAnHttpPairing) {
    MergedGraph merged = merged_of(
        {{
             {1, node_kind::ROUTE, "route:GET /a"},
             {2, node_kind::ROUTE, "route:GET /b"},
             {3, node_kind::ROUTE, "route:GET /c", "", Confidence::Weak},
         },
         {
             {4, node_kind::ENDPOINT, "endpoint:GET /a"},
             {5, node_kind::ENDPOINT, "endpoint:GET /z"},
             {6, node_kind::FUNCTION, "svc::handler"},
             {7, node_kind::ENDPOINT, "endpoint:GET /q"},
         }},
        {{4, 1, edge_category::HTTP_CALLS, Confidence::Strong},
         {7, 6, edge_category::GRPC_CALLS, Confidence::Strong}});
    post_link_pass(merged);
    const std::vector<std::pair<NodeId, Confidence>> expected = {
        {1, Confidence::Strong}, {2, Confidence::Medium}, {3, Confidence::Weak}, {4, Confidence::Strong},
        {5, Confidence::Medium}, {6, Confidence::Strong}, {7, Confidence::Medium},
    };
    for (const auto& [id, confidence] : expected) EXPECT_EQ(node_by_id(merged, id).confidence, confidence) << id;
}

// The score is how many leading qname segments a test shares with a module of its base name.
// "pkg::a::util_test" shares "pkg::a" with pkg::a::util but only "pkg" with pkg::b::util, so the
// deeper match wins. With four equal-score namesakes, only the first three visited are linked. A
// test with an empty base, a test known only by its path, or a target that is a FUNCTION rather
// than a module, gets no link.
TEST(PostLink, TestsEdges) {
    struct Case {
        const char* what;
        std::vector<Spec> modules;
        std::vector<std::pair<NodeId, NodeId>> links;
    };
    const std::vector<Case> cases = {
        {"score 0 still links",
         {code_module(1, "src::app::parser"), code_module(2, "tests::test_parser")},
         {{2, 1}}},
        {"the deeper shared prefix wins",
         {code_module(1, "pkg::a::util"), code_module(2, "pkg::b::util"),
          code_module(3, "pkg::a::util_test")},
         {{3, 1}}},
        {"at most three of equal score, in visiting order",
         {code_module(1, "a::m"), code_module(2, "b::m"), code_module(3, "c::m"),
          code_module(4, "d::m"), code_module(5, "t::m.spec")},
         {{5, 1}, {5, 2}, {5, 3}}},
        {"base names are case-sensitive; the prefix test is not",
         {code_module(1, "x::parser"), code_module(2, "x::Parser"),
          code_module(3, "x::TEST_Parser")},
         {{3, 2}}},
        {"no module of the base name",
         {code_module(1, "src::other"), code_module(2, "tests::test_parser")},
         {}},
        {"empty base, test only by path, not a module",
         {code_module(1, "x::test_"), code_module(2, "app::tests::conftest"),
          code_module(3, "conftest"), {4, node_kind::FUNCTION, "x::parser"},
          code_module(5, "x::parser_test")},
         {}},
    };
    // Each case gets its own merged graph with one graph inside it, so cases cannot see each
    // other's nodes.
    for (const Case& c : cases) {
        MergedGraph merged = merged_of({c.modules});
        post_link_pass(merged);
        std::vector<std::pair<NodeId, NodeId>> links;
        for (const Edge& edge : edges_of(merged, edge_category::TESTS)) {
            // Every TESTS edge is expected to be Strong.
            EXPECT_EQ(edge.confidence, Confidence::Strong);
            links.emplace_back(edge.from, edge.to);
        }
        EXPECT_EQ(links, c.links) << c.what;
    }
}

// A test is linked to code it can run: never to another test, nor to a
// configuration file's module. Each wrong case beside its right neighbour.
TEST(PostLink, TestsEdgesEndAtCodeATestRuns) {
    struct Case {
        const char* what;
        std::vector<Spec> modules;
        std::vector<std::pair<NodeId, NodeId>> links;
    };
    // This module has a position naming a .yaml file. Its test case expects it to count as
    // configuration even though it carries a position, unlike config_module nodes.
    const Spec positioned_yaml{9, node_kind::MODULE, "deploy::app", "", Confidence::Strong,
                               {position("deploy/app.yaml")}};
    // A name with both marks is cut two ways. For test_fixtures_test, the prefix cut
    // "fixtures_test" finds only a test, which is never a target, so the suffix cut
    // "test_fixtures" is tried and finds module 2. When the prefix cut finds no module at all,
    // nothing is linked, even if a suffix-cut namesake exists. Configuration modules are never
    // targets, set no best score and take none of the three places.
    const std::vector<Case> cases = {
        {"test_fixtures_test: its prefix cut finds only the test fixtures_test, its suffix cut lib's test_fixtures",
         {code_module(1, "ar::test::cases::fixtures_test", "rb"),
          code_module(2, "ar::lib::active_record::test_fixtures", "rb"),
          code_module(3, "ar::test::cases::test_fixtures_test", "rb")},
         {{3, 2}}},
        {"a test suffix in any case names a test",
         {code_module(1, "x::Parser_TEST", "rb"), code_module(2, "y::test_Parser", "rb"),
          code_module(3, "x::test_Parser_TEST", "rb")},
         {{3, 2}}},
        {"test_parser beside a real parser keeps its prefix cut",
         {code_module(1, "src::parser"), code_module(2, "tests::test_parser"),
          code_module(3, "tests::parser_test")},
         {{2, 1}, {3, 1}}},
        {"both marks, the prefix cut finding no module at all: the suffix cut is not tried",
         {code_module(1, "lib::test_cache", "rb"), code_module(2, "test::test_cache_test", "rb")},
         {}},
        {"both marks, the suffix cut finding only configuration",
         {code_module(1, "test::cache_test", "rb"), config_module(2, "config::test_cache", "test_cache.yml"),
          code_module(3, "test::test_cache_test", "rb")},
         {}},
        {"a Go test whose only namesake is a Kubernetes manifest",
         {config_module(1, "kubernetes-manifests::shippingservice", "shippingservice.yaml"),
          code_module(2, "src::shippingservice::shippingservice_test", "go")},
         {}},
        {"the same test beside the service's own code",
         {config_module(1, "kubernetes-manifests::shippingservice", "shippingservice.yaml"),
          code_module(2, "src::shippingservice::shippingservice_test", "go"),
          code_module(3, "src::shippingservice::shippingservice", "go")},
         {{2, 3}}},
        {"a configuration module sets no best score: the code of score 0 is linked",
         {config_module(1, "svc::a::util", "util.yaml"), code_module(2, "lib::util", "go"),
          code_module(3, "svc::a::util_test", "go")},
         {{3, 2}}},
        {"configuration modules take no place among the three",
         {config_module(1, "a::m", "m.yaml"), config_module(2, "b::m", "m.yml"), config_module(3, "c::m", "m.yaml"),
          code_module(4, "d::m", "go"), code_module(5, "t::m_test", "go")},
         {{5, 4}}},
        {"a package manifest and a Compose file",
         {config_module(1, "go", "go.mod"), code_module(2, "go_test", "go"),
          config_module(3, "docker-compose", "docker-compose.yml"),
          config_module(4, "docker-compose.test", "docker-compose.test.yml")},
         {}},
        {"a configuration file named like a test tests nothing, not even code of its name",
         {config_module(1, "k8s::util_test", "util_test.yaml"), config_module(2, "k8s::util", "util.yaml"),
          code_module(3, "svc::util", "go"), code_module(4, "svc::util_test", "go")},
         {{4, 3}}},
        {"a module whose position names a configuration file",
         {positioned_yaml, code_module(10, "deploy::app_test", "go")},
         {}},
        {"a helper in a test folder and a Terraform module are code a test runs",
         {code_module(1, "tests::helpers"), code_module(2, "tests::test_helpers"),
          code_module(3, "infra::vpc", "tf"), code_module(4, "test::vpc_test", "go")},
         {{2, 1}, {4, 3}}},
    };
    // Each case is built as a single graph in repository 1 and labelled with its description.
    for (const Case& c : cases) EXPECT_EQ(links_after_post_link({c.modules}, edge_category::TESTS), c.links) << c.what;
}

// Which names mark a test is the module's own language's: Go builds only
// *_test.go files as tests, the other languages take every mark. Each Go
// case beside its Ruby or Python neighbour.
TEST(PostLink, TestsEdgesByTheLanguagesOwnTestNames) {
    struct Case {
        const char* what;
        std::vector<Spec> modules;
        std::vector<std::pair<NodeId, NodeId>> links;
    };
    // The language of a module is its position's file extension, as built by code_module. Go reads
    // only the _test mark, so decoder_spec.go is code and test_helpers.go is no test, while Ruby
    // and Python also read _spec and test_. A target is judged by its own language: the Terraform
    // vpc_spec.tf keeps its _spec mark and so is a test, never a target.
    const std::vector<Case> cases = {
        {"Go: decoder_spec.go is code, tested by decoder_spec_test.go",
         {code_module(1, "pkg::decoder_spec", "go"), code_module(2, "pkg::decoder_spec_test", "go")},
         {{2, 1}}},
        {"Ruby: user_spec.rb is a spec, never a target",
         {code_module(1, "spec::user_spec", "rb"), code_module(2, "spec::user_spec_test", "rb")},
         {}},
        {"Ruby: user_spec.rb tests user.rb",
         {code_module(1, "app::user", "rb"), code_module(2, "spec::user_spec", "rb")},
         {{2, 1}}},
        {"Go: decoder_spec.go tests nothing, not even decoder.go",
         {code_module(1, "pkg::decoder", "go"), code_module(2, "pkg::decoder_spec", "go")},
         {}},
        {"Go: test_helpers.go is no test",
         {code_module(1, "pkg::helpers", "go"), code_module(2, "pkg::test_helpers", "go")},
         {}},
        {"Python: test_helpers.py tests helpers.py",
         {code_module(1, "pkg::helpers"), code_module(2, "tests::test_helpers")},
         {{2, 1}}},
        {"Go: a test of a test-prefixed file reaches it",
         {code_module(1, "pkg::test_helpers", "go"), code_module(2, "pkg::test_helpers_test", "go")},
         {{2, 1}}},
        {"Go: the _test mark in any case, as before",
         {code_module(1, "pkg::store", "go"), code_module(2, "pkg::store_TEST", "go")},
         {{2, 1}}},
        {"a target is read by its own language: a Terraform vpc_spec.tf keeps the _spec mark",
         {code_module(1, "infra::vpc_spec", "tf"), code_module(2, "test::vpc_spec_test", "go")},
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(links_after_post_link({c.modules}, edge_category::TESTS), c.links) << c.what;
}

// Two graphs in one repository (the default, 1). A single Strong TESTS edge from test 20 to code
// 10 is expected, and the whole Edge is compared.
TEST(PostLink, TestsEdgesAcrossGraphsAndRepositories) {
    MergedGraph merged = merged_of({{code_module(10, "svc::store")},
                                    {code_module(20, "svc::store_test")}});
    post_link_pass(merged);
    EXPECT_EQ(edges_of(merged, edge_category::TESTS),
              (std::vector<Edge>{{20, 10, edge_category::TESTS, Confidence::Strong}}));
}

// Each graph's specs carry the repository they are given. A test links only to code in its own
// repository. In the third case, util_test in repository 5 links to lib::util there at score 0
// rather than to pkg::a::util, whose prefix is deeper but whose repository is 6. Graphs sharing a
// repository id, as in the last case, act as one repository.
TEST(PostLink, TestsEdgesStayInTheTestsRepository) {
    const auto module = [](NodeId id, std::string qname, RepoId repo) {
        return code_module(id, std::move(qname), "go", repo);
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Spec>> graphs;  // one per repository
        std::vector<std::pair<NodeId, NodeId>> links;
    };
    const std::vector<Case> cases = {
        {"each service keeps its own copy of money",
         {{module(1, "money", 1), module(2, "money_test", 1)}, {module(3, "money", 2)}},
         {{2, 1}}},
        {"the other service's db is not what the test runs",
         {{module(4, "tests::test_db", 3)}, {module(5, "db", 4)}},
         {}},
        {"the test's own module counts, however far; the other's never",
         {{module(6, "pkg::a::util_test", 5), module(7, "lib::util", 5)}, {module(8, "pkg::a::util", 6)}},
         {{6, 7}}},
        {"one repository's graphs are one repository",
         {{module(9, "svc::store", 7)}, {module(10, "svc::store_test", 7)}},
         {{10, 9}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(links_after_post_link(c.graphs, edge_category::TESTS), c.links) << c.what;
    }
}

// Backticked names in a section's text cells link to documentable nodes by name, as Medium
// DOCUMENTS edges. Dotted names such as UserService.create or models.User match the "::" qname
// segments, and spaces inside the backticks are trimmed. `id` links nothing even though x::id
// exists. Modules, text outside backticks and an unclosed name are not linked. Of the two Shared
// nodes, the one with the smaller id (4) is chosen.
TEST(PostLink, DocumentsEdges) {
    std::vector<Spec> code = {
        {100, node_kind::METHOD, "svc::UserService::create"},
        {101, node_kind::CLASS, "models::User"},
        {102, node_kind::FUNCTION, "os::path"},
        {103, node_kind::FUNCTION, "x::id"},
        {9, node_kind::FUNCTION, "a::Shared"},
        {4, node_kind::CLASS, "b::Shared"},
        {104, node_kind::MODULE, "pkg::Module"},  // modules are not documentable
        {105, node_kind::FUNCTION, "x::tail_name"},
        {106, node_kind::FUNCTION, "x::second_cell"},
    };
    // Adds 40 STATE_VAR nodes, m::name_0 to m::name_39 with ids 1000 to 1039, and a section text
    // that names each of them once in backticks.
    std::string many;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "name_" + std::to_string(i);
        code.push_back({static_cast<NodeId>(1000 + i), node_kind::STATE_VAR, "m::" + name});
        many += "`" + name + "` ";
    }
    // Section 3 expects only 105. Its JSON CODE cell "`User`" yields nothing, and its two text
    // cells read as one run: the backtick opened in the first is closed by the first backtick of
    // the second, so tail_name links and second_cell is left unclosed.
    const std::vector<Spec> docs = {
        {1, node_kind::DOC_SECTION, "docs::a::x", "", Confidence::Strong,
         {excerpt("Use `UserService.create()`, ` models.User `, `id`, `os.path` and `my-func`.")}},
        {2, node_kind::DOC_SECTION, "docs::a::y", "", Confidence::Strong,
         {excerpt("`User` then `User()()` then `models:User` and `Shared` `Module` plain tail_name")}},
        {3, node_kind::DOC_SECTION, "docs::a::z", "", Confidence::Strong,
         {json_cell(cell_type::CODE, "`User`"), excerpt("open `tail_name"), excerpt("`second_cell`")}},
        {5, node_kind::DOC_SECTION, "docs::a::w", "", Confidence::Strong, {excerpt(many)}},
    };
    MergedGraph merged = merged_of({code, docs});
    post_link_pass(merged);
    std::vector<std::pair<NodeId, NodeId>> links;
    for (const Edge& edge : edges_of(merged, edge_category::DOCUMENTS)) {
        EXPECT_EQ(edge.confidence, Confidence::Medium);
        links.emplace_back(edge.from, edge.to);
    }
    // Section 2 names User twice, yet only one edge to 101 is expected.
    std::vector<std::pair<NodeId, NodeId>> expected = {{1, 100}, {1, 101}, {1, 102}, {2, 4}, {2, 101},
                                                       {3, 105}};
    // Only ids 1000 to 1024 are expected: a section links at most 25 names, here the first 25.
    for (int i = 0; i < 25; ++i) expected.emplace_back(5, 1000 + i);
    // Sorted because the pass leaves cross edges sorted by from and then to.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links, expected);
}

TEST(PostLink, DocumentsEdgesStayInTheSectionsRepository) {
    // A FUNCTION in the given repository, with no cells.
    const auto function = [](NodeId id, std::string qname, RepoId repo) {
        return Spec{id, node_kind::FUNCTION, std::move(qname), "", Confidence::Strong, {}, repo};
    };
    // A doc section holding one text cell. Every section shares the same qname, so only the text
    // and the repository tell sections apart.
    const auto section = [](NodeId id, std::string text, RepoId repo) {
        return Spec{id, node_kind::DOC_SECTION, "docs::README::overview", "", Confidence::Strong,
                    {excerpt(std::move(text))}, repo};
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Spec>> graphs;  // code and docs, one repository after another
        std::vector<std::pair<NodeId, NodeId>> links;
    };
    // A name resolves only among the section's own repository. The smallest-id rule applies within
    // that repository: id 5 wins in repository 2 only because it is the sole list_orders there.
    const std::vector<Case> cases = {
        {"each README documents its own list_orders, though the other's id is smaller",
         {{function(10, "orders::list_orders", 1)}, {section(1, "Call `list_orders`.", 1)},
          {function(5, "orders::list_orders", 2)}, {section(2, "Use `list_orders()`.", 2)}},
         {{1, 10}, {2, 5}}},
        {"a name only another repository defines is not documented",
         {{function(20, "orders::list_orders", 3)}, {section(3, "`list_orders` and `ship_order`", 3)},
          {function(21, "shipping::ship_order", 4)}},
         {{3, 20}}},
        {"within one repository the smallest id of a name still wins",
         {{function(31, "a::list_orders", 5), function(30, "b::list_orders", 5)},
          {section(4, "`list_orders`", 5)}},
         {{4, 30}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(links_after_post_link(c.graphs, edge_category::DOCUMENTS), c.links) << c.what;
    }
}

// With no code nodes to resolve names against, the section produces no cross edges of any
// category.
TEST(PostLink, DocumentsNeedsAnIndex) {
    MergedGraph merged = merged_of({{{1, node_kind::DOC_SECTION, "docs::a::x", "", Confidence::Strong,
                                      {excerpt("`Anything`")}}}});
    post_link_pass(merged);
    EXPECT_TRUE(merged.cross_edges.empty());
}

TEST(PostLink, ProvenanceWords) {
    struct Case {
        std::optional<NodeKind> kind;
        std::string qname;
        std::string file;
        std::optional<std::string_view> word;
    };
    // Kind decides first: PACKAGE_DEP is "dependency" even on a test file, and event emitters and
    // handlers are "synthetic". A qname word such as InstrumentedTest or a leading androidTest::
    // segment gives "generated", and it wins over a _pb2.py file. _pb2 files and .pb. or .pb-
    // names give "generated_proto". Test files and test folders give "test_fixture", but only with
    // a directory in front and only with '/' separators. Without a file, the qname's segments are
    // read instead.
    const std::vector<Case> cases = {
        {node_kind::PACKAGE_DEP, "dep::npm::left-pad", "tests/x_test.go", "dependency"},
        {node_kind::EVENT_EMITTER, "event:x", "", "synthetic"},
        {node_kind::EVENT_HANDLER, "event:y", "", "synthetic"},
        {node_kind::CLASS, "app::ExampleInstrumentedTest", "", "generated"},
        {node_kind::CLASS, "androidTest::x", "a_pb2.py", "generated"},
        {node_kind::CLASS, "androidTest:", "", std::nullopt},
        {node_kind::MODULE, "api::user_pb2", "api/user_pb2.py", "generated_proto"},
        {node_kind::MODULE, "x", "gen/a.pb.extra/b.rs", "generated_proto"},
        {node_kind::MODULE, "x", "svc/x.pb-grpc.go", "generated_proto"},
        {node_kind::MODULE, "web::app", "web/app.spec.ts", "test_fixture"},
        {node_kind::MODULE, "x", "pkg/tests/helpers.py", "test_fixture"},
        {node_kind::MODULE, "x", "a/__tests__/b.js", "test_fixture"},
        {node_kind::MODULE, "x", "a/b/test/c.rb", "test_fixture"},
        // Go's fixture folders, at the root too; a folder that only ends in
        // the word is none, nor is production code beside them.
        {node_kind::INFRA_RESOURCE, "infra:deployment:web", "pkg/k8s/testdata/deploy.yaml", "test_fixture"},
        {node_kind::INFRA_RESOURCE, "infra:deployment:web", "testdata/deploy.yaml", "test_fixture"},
        {node_kind::FUNCTION, "testdata::main::run", "testdata/main.go", "test_fixture"},
        {node_kind::INFRA_RESOURCE, "infra:deployment:web", "pkg/k8s/mytestdata/deploy.yaml", std::nullopt},
        {node_kind::INFRA_RESOURCE, "infra:deployment:web", "pkg/k8s/testdata.yaml", std::nullopt},
        {node_kind::INFRA_RESOURCE, "infra:deployment:web", "src/k8s/deploy.yaml", std::nullopt},
        {node_kind::FUNCTION, "src::main::run", "src/main.go", std::nullopt},
        // Nodes without a file: a configuration file's module, a service.
        {node_kind::MODULE, "pkg::k8s::testdata::deploy", "", "test_fixture"},
        {node_kind::SERVICE, "testdata::x::CartService", "", "test_fixture"},
        {node_kind::MODULE, "pkg::k8s::deploy", "", std::nullopt},
        {node_kind::MODULE, "pkg::testdata", "pkg/testdata.go", std::nullopt},
        {node_kind::MODULE, "pkg::mytestdata::deploy", "", std::nullopt},
        {node_kind::MODULE, "x", "tests/helpers.py", std::nullopt},  // no directory in front
        {node_kind::MODULE, "x", "a\\\\tests\\\\b.py", std::nullopt},
        {std::nullopt, "pkg::util_test", "", "test_fixture"},
        {node_kind::FUNCTION, "src::main::handler", "src/main.go", std::nullopt},
        {std::nullopt, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Both qname and file are streamed, since many cases share one of them.
        EXPECT_EQ(provenance_word(c.kind, c.qname, c.file), c.word) << c.qname << " " << c.file;
    }
}

TEST(PostLink, OriginCells) {
    // A node that already has an ORIGIN cell keeps it unchanged and gains no second one.
    const Cell existing = json_cell(cell_type::ORIGIN, R"({"provenance":"vendored","region":"x"})");
    // Node 3's first POSITION is a text cell, so the first JSON POSITION is the one read, and
    // api/user_pb2.py gives generated_proto. The new cell is appended as the fourth cell.
    MergedGraph merged = merged_of({{
        {1, node_kind::PACKAGE_DEP, "dep::a", "", Confidence::Strong, {existing}},
        {2, node_kind::PACKAGE_DEP, "dep::b"},
        {3, node_kind::MODULE, "api::user_pb2", "", Confidence::Strong,
         {text_cell(cell_type::POSITION, "x"), position("api/user_pb2.py"), position("other.py")}},
        {4, node_kind::FUNCTION, "src::main::handler", "", Confidence::Strong, {position("src/main.go")}},
        {5, node_kind::FUNCTION, "web::app::f", "", Confidence::Strong, {position("web/app.spec.ts")}},
        // Only the first Json POSITION cell gives the file: none here, so no word.
        {6, node_kind::FUNCTION, "web::app::g", "", Confidence::Strong,
         {json_cell(cell_type::POSITION, R"({"start_line":0})"), position("web/app.spec.ts")}},
        // The file is read as JSON: an escaped quote does not end it.
        {7, node_kind::FUNCTION, "web::app::h", "", Confidence::Strong, {position(R"(we\"ird.spec.ts)")}},
    }});
    post_link_pass(merged);
    // The expected cell, holding only the provenance key.
    const auto origin = [](std::string_view word) {
        return json_cell(cell_type::ORIGIN, "{\"provenance\":\"" + std::string(word) + "\"}");
    };
    EXPECT_EQ(node_by_id(merged, 1).cells, (std::vector<Cell>{existing}));
    EXPECT_EQ(node_by_id(merged, 2).cells, (std::vector<Cell>{origin("dependency")}));
    EXPECT_EQ(node_by_id(merged, 3).cells.back(), origin("generated_proto"));
    EXPECT_EQ(node_by_id(merged, 3).cells.size(), 4u);
    // Production code gets no word, so its one cell is left alone.
    EXPECT_EQ(node_by_id(merged, 4).cells.size(), 1u);
    EXPECT_EQ(node_by_id(merged, 5).cells.back(), origin("test_fixture"));
    EXPECT_EQ(node_by_id(merged, 6).cells.size(), 2u);
    EXPECT_EQ(node_by_id(merged, 7).cells.back(), origin("test_fixture"));
}

// 3 froms × 2 tos × 2 categories × 3 confidences give 36 distinct edges, shuffled before the pass.
TEST(PostLink, CrossEdgesEndSorted) {
    std::vector<Edge> edges;
    for (NodeId from : {3u, 1u, 2u}) {
        for (NodeId to : {2u, 1u}) {
            for (EdgeCategory category : {edge_category::HTTP_CALLS, edge_category::CALLS}) {
                for (Confidence c : {Confidence::Weak, Confidence::Strong, Confidence::Medium}) {
                    edges.push_back({from, to, category, c});
                }
            }
        }
    }
    // The fixed seed makes the shuffle the same on every run, so a failure reproduces.
    std::shuffle(edges.begin(), edges.end(), std::mt19937(7));
    MergedGraph merged = merged_of({{code_module(1, "a::m", "go"), code_module(2, "a::m_test", "go")}},
                                   edges);
    post_link_pass(merged);
    // The 36 given edges plus one TESTS edge from a::m_test (2) to a::m (1). ASSERT stops here
    // before the order check if any edge was dropped or added.
    ASSERT_EQ(merged.cross_edges.size(), edges.size() + 1);  // one TESTS edge
    // Sorted as a tuple of from, to, category and confidence.
    EXPECT_TRUE(std::is_sorted(merged.cross_edges.begin(), merged.cross_edges.end(),
                               [](const Edge& a, const Edge& b) {
                                   return std::tie(a.from, a.to, a.category, a.confidence) <
                                          std::tie(b.from, b.to, b.category, b.confidence);
                               }));
    // This smallest edge shows CALLS ordering before HTTP_CALLS and Strong before the other
    // confidences.
    EXPECT_EQ(merged.cross_edges.front(), (Edge{1, 1, edge_category::CALLS, Confidence::Strong}));
}

}  // namespace
// A build large enough to be visited on several threads marks every node as
// a small one does: the nodes of OriginCells and a test path, repeated past
// that size over two graphs, each copy with what its original gets.
TEST(PostLink, ALargeBuildIsMarkedNodeByNode) {
    const auto origin = [](std::string_view word) {
        return json_cell(cell_type::ORIGIN, "{\"provenance\":\"" + std::string(word) + "\"}");
    };
    // One node template: its kind, a base qname, its input cells, and the cells and confidence the
    // pass should leave on it.
    struct Row {
        NodeKind kind;
        std::string qname;
        std::vector<Cell> cells;
        std::vector<Cell> expected_cells;
        Confidence expected_confidence;
    };
    // The spec-file row gains test_fixture yet keeps Strong, while the tests:: row both gains the
    // word and falls to Weak.
    const std::vector<Row> rows = {
        {node_kind::PACKAGE_DEP, "dep::b", {}, {origin("dependency")}, Confidence::Strong},
        {node_kind::FUNCTION, "src::main::handler", {position("src/main.go")}, {position("src/main.go")},
         Confidence::Strong},
        {node_kind::FUNCTION, "web::app::f", {position("web/app.spec.ts")},
         {position("web/app.spec.ts"), origin("test_fixture")}, Confidence::Strong},
        {node_kind::FUNCTION, "tests::helpers::mk", {position("tests/helpers.py")},
         {position("tests/helpers.py"), origin("test_fixture")}, Confidence::Weak},
        {node_kind::MODULE, "api::user_pb2", {position("api/user_pb2.py")},
         {position("api/user_pb2.py"), origin("generated_proto")}, Confidence::Strong},
    };
    // 12,000 copies of 5 rows.
    constexpr std::size_t copies = 12000;  // 60,000 nodes
    std::vector<std::vector<Spec>> graphs(2);
    for (std::size_t copy = 0; copy < copies; ++copy) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            // Ids start at 1 and run row by row. For copy 3, row 2, the id is 3*5+2+1 = 18, and
            // the check below inverts it as (18-1)%5 = 2.
            const NodeId id = copy * rows.size() + r + 1;
            // Copies alternate between the two graphs: even copies go to the first, odd copies to
            // the second.
            graphs[copy % 2].push_back(
                {id, row.kind, row.qname + std::to_string(copy), "", Confidence::Strong, row.cells});
        }
    }
    MergedGraph merged = merged_of(graphs);
    post_link_pass(merged);
    std::size_t checked = 0;
    for (const RepoGraph& graph : merged.graphs) {
        for (const Node& node : graph.nodes) {
            const Row& row = rows[(node.id - 1) % rows.size()];
            ASSERT_EQ(node.cells, row.expected_cells) << row.qname;
            ASSERT_EQ(node.confidence, row.expected_confidence) << row.qname;
            ++checked;
        }
    }
    // Every one of the 60,000 nodes was checked exactly once across both graphs.
    EXPECT_EQ(checked, copies * rows.size());
}

}  // namespace tarnwick
