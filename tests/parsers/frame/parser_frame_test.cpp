/*
 * Tests the language-independent parse frame. start_parse builds a FileParse holding one module
 * node, its cells and its nav maps. The definition helpers then append nodes, edges and nav
 * entries to that FileParse under a parent Scope. The call, route and endpoint helpers record
 * findings into a FileParse directly, some of them deduplicated through a set the caller keeps.
 * Every helper test begins from a started parse or an empty FileParse, because the helpers only
 * append to it.
 */
#include "parsers/code/frame/parser_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "parsers/code/grammars.h"
#include "text/receiver_text.h"

namespace tarnwick {
namespace {

constexpr RepoId kRepo = 7;

// Returns the text of the first cell of the given kind, or nullptr when the node has none, so a
// test can check that a cell is absent by comparing with nullptr.
const SharedText* text_cell(const Node& node, CellType kind) {
    for (const Cell& cell : node.cells)
        if (cell.kind == kind) return payload_text(cell.payload);
    return nullptr;
}

StartedParse start(std::string_view source, std::string_view module_path = "pkg::server") {
    // The next call reassigns this string and frees the previous text, so each test relies on at
    // most one parse started here.
    static std::string kept;  // the input views outlive the call in each test
    kept = std::string(source);
    const ParseInput input{source_text(kept), "pkg/server.go", module_path, kRepo};
    auto started = start_parse(tree_sitter_go(), input);
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
}

TEST(ParserFrame, EmptyFileGivesOnlyTheModuleNode) {
    const ParseInput input{source_text(""), "pkg/server.go", "pkg::server", kRepo};
    auto started = start_parse(tree_sitter_go(), input);
    ASSERT_TRUE(started.ok());
    const FileParse& parse = started->parse;
    ASSERT_EQ(parse.nodes.size(), 1u);
    const Node& module = parse.nodes[0];
    EXPECT_EQ(module.id, code_node_id(kRepo, node_kind::MODULE, "pkg::server"));
    EXPECT_EQ(module.confidence, Confidence::Strong);
    ASSERT_EQ(module.cells.size(), 2u);
    EXPECT_EQ(module.cells[0].kind, cell_type::CODE);
    EXPECT_EQ(*payload_text(module.cells[0].payload), "");
    EXPECT_EQ(module.cells[1].kind, cell_type::POSITION);
    EXPECT_EQ(*payload_text(module.cells[1].payload),
              R"({"file":"pkg/server.go","start_line":0,"end_line":0})");
    // The short name is the last "::" segment of the module path, and the full path is stored as
    // the qualified name.
    EXPECT_EQ(parse.nav.names.at(module.id), "server");
    EXPECT_EQ(parse.nav.qnames.at(module.id), "pkg::server");
    EXPECT_EQ(parse.nav.kinds.at(module.id), node_kind::MODULE);
    // The module is a root: it gets no parent entry.
    EXPECT_FALSE(parse.nav.parents.contains(module.id));
    EXPECT_TRUE(parse.edges.empty());
    EXPECT_TRUE(parse.imports.empty());
    EXPECT_TRUE(parse.calls.empty());
    EXPECT_TRUE(parse.properties.empty());
}

// A module path with no "::" is its own name: "main" gives "main".
TEST(ParserFrame, ModuleNameIsTheLastSegmentAndNoDocCellIsMade) {
    // A comment above the package clause would be a DOC cell of a definition,
    // never of the module.
    const StartedParse started = start("// Package main does things.\npackage main\n", "main");
    const Node& module = started.parse.nodes[0];
    EXPECT_EQ(started.parse.nav.names.at(module.id), "main");
    EXPECT_EQ(module.cells.size(), 2u);
    // The module's CODE cell is the whole source, leading comment included.
    EXPECT_EQ(*text_cell(module, cell_type::CODE), "// Package main does things.\npackage main\n");
    EXPECT_EQ(started.module.qname, "main");
    EXPECT_EQ(started.module.id, module.id);
}

// Tree-sitter recovers from malformed input, so start_parse still succeeds and yields only the
// module node.
TEST(ParserFrame, SyntaxErrorsAreNoError) {
    const ParseInput input{source_text("func (( {{{ ]]"), "x.go", "x", kRepo};
    auto started = start_parse(tree_sitter_go(), input);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(started->parse.nodes.size(), 1u);
}

TEST(ParserFrame, RefusedGrammarVersionGivesLanguageInit) {
    // A language description whose ABI version (its first field, the only
    // one read before the runtime refuses it) is out of range.
    alignas(8) std::array<std::uint32_t, 64> fake{};
    // All other fields stay zero; only the version is set.
    fake[0] = 99;
    const ParseInput input{source_text(""), "x.go", "x", kRepo};
    auto parsed = start_parse(reinterpret_cast<const TSLanguage*>(fake.data()), input);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, ParseError::Kind::LanguageInit);
    // The error message is the runtime's text, and parse_error_text puts the kind's prefix in
    // front of it.
    EXPECT_EQ(parsed.error().message, "Incompatible language version 99. Expected minimum 13, maximum 15");
    EXPECT_EQ(parse_error_text(parsed.error()),
              "tree-sitter language init failed: Incompatible language version 99. Expected minimum 13, maximum 15");
}

TEST(ParserFrame, DefinitionNodesHangUnderTheirScope) {
    const std::string source = "package p\n\n// Run runs.\nfunc Run() {}\nfunc Run() {}\n";
    StartedParse started = start(source);
    // This input views the local copy, whose bytes equal the text kept by start, so the tree's
    // byte ranges select the same text in both.
    const ParseInput input{source_text(source), "pkg/server.go", "pkg::server", kRepo};
    std::vector<TSNode> functions;
    for (const TSNode child : named_children(started.root))
        if (has_kind(child, "function_declaration")) functions.push_back(child);
    ASSERT_EQ(functions.size(), 2u);

    // The edge category is passed through unchanged, so the two calls give one DEFINES edge and
    // one CONTAINS edge.
    const Scope first = add_definition_node(functions[0], "Run", node_kind::FUNCTION, started.module,
                                            edge_category::DEFINES, input, started.parse);
    const Scope second = add_definition_node(functions[1], "Run", node_kind::FUNCTION, started.module,
                                             edge_category::CONTAINS, input, started.parse);
    // The qualified name is the parent's qname, then "::", then the name.
    EXPECT_EQ(first.qname, "pkg::server::Run");
    EXPECT_EQ(first.id, code_node_id(kRepo, node_kind::FUNCTION, "pkg::server::Run"));
    // The same qualified name twice: two node values, two edges, the id
    // appended twice to the parent's children.
    EXPECT_EQ(second.id, first.id);
    ASSERT_EQ(started.parse.nodes.size(), 3u);
    const Node& node = started.parse.nodes[1];
    EXPECT_EQ(*text_cell(node, cell_type::CODE), "func Run() {}");
    // POSITION lines are zero-based: the first func is on the fourth source line, so start_line is
    // 3.
    EXPECT_EQ(*text_cell(node, cell_type::POSITION), R"({"file":"pkg/server.go","start_line":3,"end_line":3})");
    // The comment directly above the definition becomes DOC with its "// " marker removed; the
    // second Run has no comment above it, so it gets no DOC.
    EXPECT_EQ(*text_cell(node, cell_type::DOC), "Run runs.");
    EXPECT_EQ(text_cell(started.parse.nodes[2], cell_type::DOC), nullptr);
    ASSERT_EQ(started.parse.edges.size(), 2u);
    EXPECT_EQ(started.parse.edges[0], (Edge{started.module.id, first.id, edge_category::DEFINES, Confidence::Strong}));
    EXPECT_EQ(started.parse.edges[1].category, edge_category::CONTAINS);
    EXPECT_EQ(started.parse.nav.children.at(started.module.id), (std::vector<NodeId>{first.id, first.id}));
    EXPECT_EQ(started.parse.nav.parents.at(first.id), started.module.id);

    // A member scope nests under its definition.
    const Scope member = add_definition_node(functions[0], "inner", node_kind::METHOD, first,
                                             edge_category::DEFINES, input, started.parse);
    // A scope returned by one call can serve as the parent of the next, so qualified names chain:
    // "pkg::server::Run" plus "inner".
    EXPECT_EQ(member.qname, "pkg::server::Run::inner");
}

// add_definition_node_as takes the qualified name as given instead of joining it to the parent's,
// but it still hangs the node and its edge under the parent.
TEST(ParserFrame, DefinitionNodeWithItsOwnQualifiedName) {
    const std::string source = "package p\n\nfunc Run() {}\n";
    StartedParse started = start(source);
    const ParseInput input{source_text(source), "pkg/server.go", "pkg::server", kRepo};
    const TSNode function = *first_named_child_of_kind(started.root, "function_declaration");
    const Scope made = add_definition_node_as(function, "Orders", "Shop::Orders", node_kind::PACKAGE, started.module,
                                              edge_category::CONTAINS, input, started.parse);
    EXPECT_EQ(made.qname, "Shop::Orders");
    EXPECT_EQ(made.id, code_node_id(kRepo, node_kind::PACKAGE, "Shop::Orders"));
    ASSERT_EQ(started.parse.nodes.size(), 2u);
    EXPECT_EQ(*text_cell(started.parse.nodes[1], cell_type::CODE), "func Run() {}");
    EXPECT_EQ(started.parse.edges,
              (std::vector<Edge>{{started.module.id, made.id, edge_category::CONTAINS, Confidence::Strong}}));
    EXPECT_EQ(started.parse.nav.names.at(made.id), "Orders");
    EXPECT_EQ(started.parse.nav.qnames.at(made.id), "Shop::Orders");
    EXPECT_EQ(started.parse.nav.parents.at(made.id), started.module.id);
}

TEST(ParserFrame, CallQualifiersByReceiverForm) {
    // Only the Identifier and Other forms keep the receiver text; None, Self and Super keep only
    // the method name.
    EXPECT_EQ(call_qualifier(ReceiverForm::None, "", "f"), CallQualifier{BareCall{"f"}});
    EXPECT_EQ(call_qualifier(ReceiverForm::Self, "this", "f"), CallQualifier{SelfMethodCall{"f"}});
    EXPECT_EQ(call_qualifier(ReceiverForm::Super, "super", "f"), CallQualifier{SuperMethodCall{"f"}});
    EXPECT_EQ(call_qualifier(ReceiverForm::Identifier, "obj", "f"), (CallQualifier{AttributeCall{"obj", "f"}}));
    EXPECT_EQ(call_qualifier(ReceiverForm::Other, "a.b()", "f"), (CallQualifier{ComplexReceiverCall{"a.b()", "f"}}));
    // A receiver of a long call chain is kept bounded.
    const std::string chain(10000, 'x');
    const auto complex = std::get<ComplexReceiverCall>(call_qualifier(ReceiverForm::Other, chain, "f"));
    // A 10000-byte receiver is cut to max_receiver_text_bytes.
    EXPECT_EQ(complex.receiver.size(), max_receiver_text_bytes);

    FileParse parse;
    record_call(parse, 5, BareCall{"a"});
    record_call(parse, 5, BareCall{"a"});
    EXPECT_EQ(parse.calls.size(), 2u);  // never deduplicated
    // The unresolved reference stores its source id, position, qualifier and category in the order
    // they are passed.
    add_unresolved_ref(parse, 9, 1, BareCall{"Base"}, edge_category::INHERITS_FROM);
    EXPECT_EQ(parse.unresolved[0], (UnresolvedRef{9, 1, BareCall{"Base"}, edge_category::INHERITS_FROM}));
}

// A route's id comes from the key "METHOD path", so the same method and path always give the same
// id.
TEST(ParserFrame, RouteNodes) {
    FileParse parse;
    const NodeId handler = 42;
    const NodeId a = make_route_node("GET", "/users/{id}", handler, kRepo, parse);
    const NodeId b = make_route_node("GET", "/users/{id}", handler, kRepo, parse);
    EXPECT_EQ(a, code_node_id(kRepo, node_kind::ROUTE, "GET /users/{id}"));
    EXPECT_EQ(a, b);
    ASSERT_EQ(parse.nodes.size(), 2u);  // every finding pushes its node
    // The route node has a single ROUTE_METHOD cell; the path lives only in its nav name.
    EXPECT_EQ(parse.nodes[0], (Node{a, kRepo, Confidence::Strong,
                                    {Cell{cell_type::ROUTE_METHOD, CellPayload{TextPayload{"GET"}}}}}));
    ASSERT_EQ(parse.edges.size(), 2u);
    // The edge runs from the route to its handler as HANDLED_BY, and the route gets no parent
    // entry.
    EXPECT_EQ(parse.edges[0], (Edge{a, handler, edge_category::HANDLED_BY, Confidence::Strong}));
    EXPECT_EQ(parse.nav.names.at(a), "GET /users/{id}");
    EXPECT_EQ(parse.nav.kinds.at(a), node_kind::ROUTE);
    EXPECT_FALSE(parse.nav.parents.contains(a));

    // A scanned route has no handler, so it adds a Medium node and no edge.
    const NodeId scanned = make_scanned_route_node("ANY", "/x", kRepo, parse);
    EXPECT_EQ(scanned, code_node_id(kRepo, node_kind::ROUTE, "ANY /x"));
    EXPECT_EQ(parse.nodes.back().confidence, Confidence::Medium);
    EXPECT_EQ(parse.edges.size(), 2u);  // no edge for a scanned route
}

// Joining collapses the slashes at each seam to one and skips empty prefixes; for example, "/a",
// "b/" and "/c" with "d" give "/a/b/c/d".
TEST(ParserFrame, JoinRoutePath) {
    struct Case {
        std::vector<std::string_view> prefixes;
        std::string_view path;
        std::string joined;
    };
    // A trailing slash survives only when the path is empty ("/owners/" stays as it is); a path of
    // just "/" adds nothing ("/owners").
    const Case cases[] = {
        {{"/owners"}, "/{ownerId}", "/owners/{ownerId}"},
        {{"/owners/"}, "/{ownerId}", "/owners/{ownerId}"},
        {{"/owners//"}, "//{ownerId}", "/owners/{ownerId}"},
        {{"owners"}, "{ownerId}", "owners/{ownerId}"},
        {{"/a", "b/", "/c"}, "d", "/a/b/c/d"},
        {{"/owners"}, "", "/owners"},      // no path: the prefix itself
        {{"/owners/"}, "", "/owners/"},
        {{"/owners"}, "/", "/owners"},
        {{"/"}, "/x", "/x"},
        {{"", "/api"}, "x", "/api/x"},
        {{}, "x", "x"},                    // no prefix: as written
        {{""}, "", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(join_route_path(c.prefixes, c.path), c.joined) << c.path;
    }
}

// The set holds each method-and-path key already made; a repeated key returns nullopt and pushes
// nothing, so GET /a and POST /a give 2 nodes.
TEST(ParserFrame, ScannedRoutesMadeOncePerKey) {
    FileParse parse;
    RouteKeySet made;
    const auto first = make_scanned_route_once("GET", "/a", kRepo, parse, made);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, code_node_id(kRepo, node_kind::ROUTE, "GET /a"));
    EXPECT_FALSE(make_scanned_route_once("GET", "/a", kRepo, parse, made).has_value());
    EXPECT_TRUE(make_scanned_route_once("POST", "/a", kRepo, parse, made).has_value());
    EXPECT_EQ(parse.nodes.size(), 2u);
}

TEST(ParserFrame, EndpointsAreMadeOncePerFileWithAnEdgePerCall) {
    const std::string source = "package p\nfunc f() {\n\thttp.Get(\"x\")\n}\n";
    StartedParse started = start(source);
    const ParseInput input{source_text(source), "pkg/server.go", "pkg::server", kRepo};
    TSNode call{};
    // Returning true keeps the walk going; the last call_expression visited is the one kept, and
    // this source has only one.
    walk_named_depth_first(started.root, [&](TSNode node) {
        if (has_kind(node, "call_expression")) call = node;
        return true;
    });
    ASSERT_FALSE(ts_node_is_null(call));
    const HttpClientCall hit = http_client_call(call, "GET", "/api", Confidence::Strong, input);
    // Unlike POSITION, this line is one-based: http.Get is on the third source line. The column is
    // 2 for the identifier after one tab.
    EXPECT_EQ(hit.line, 3u);
    EXPECT_EQ(hit.col, 2u);
    EXPECT_EQ(hit.file, "pkg/server.go");
    EndpointSet seen;
    // The caller id 100 is the source of the CALLS edge; the set stops a second endpoint node but
    // not a second edge, so there are 2 nodes and 2 edges.
    const NodeId first = add_endpoint(hit, 100, kRepo, started.parse, seen);
    const NodeId second = add_endpoint(hit, 100, kRepo, started.parse, seen);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, code_node_id(kRepo, node_kind::ENDPOINT, "endpoint:GET:/api"));
    EXPECT_EQ(started.parse.nodes.size(), 2u);  // module + one endpoint
    EXPECT_EQ(started.parse.edges.size(), 2u);
}

}  // namespace
}  // namespace tarnwick
