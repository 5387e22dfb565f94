/*
 * Tests for merge_file_parses and build_scope_indexes. merge_file_parses folds per-file parses
 * into one RepoGraph and returns the imports, calls and unresolved references beside it.
 * build_scope_indexes then fills module_index, module_members and class_methods from the merged
 * nav. The scope-index tests decide by node kind what enters each table. A later registration of
 * an ordinary code kind replaces an earlier one of the same short name, while extractor kinds
 * never enter the member tables.
 */
#include "linkers/merge.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"

namespace tarnwick {
namespace {

using namespace fixtures;

// Shorthand for a CODE text cell, so merged nodes can be compared cell by cell.
Cell text(std::string t) { return text_cell(cell_type::CODE, std::move(t)); }

// With no parses the graph is default except for its repo, and all three side lists are empty.
TEST(Merge, EmptyInputGivesEmptyGraphWithRepo) {
    MergeResult merged = merge_file_parses({}, kRepo);
    RepoGraph expected;
    expected.repo = kRepo;
    EXPECT_EQ(merged.graph, expected);
    EXPECT_TRUE(merged.imports.empty());
    EXPECT_TRUE(merged.calls.empty());
    EXPECT_TRUE(merged.refs.empty());
}

TEST(Merge, RepeatedIdsFoldIntoTheFirstNode) {
    // X twice in the first parse (cells A, B) and once in the second (C), with
    // another node Y in between: one X keeping its place, its confidence and
    // the cells of every copy in order.
    FileParse first, second;
    // The second X carries repo 99 and confidence Strong, yet the merged X keeps the first copy's
    // repo and Medium. Only its cell B is appended.
    first.nodes = {Node{1, kRepo, Confidence::Medium, {text("A")}},
                   Node{2, kRepo, Confidence::Strong, {text("Y")}},
                   Node{1, 99, Confidence::Strong, {text("B")}}};
    second.nodes = {Node{1, kRepo, Confidence::Weak, {text("C")}},
                    Node{3, kRepo, Confidence::Weak, {}}};
    MergeResult merged = merge_file_parses({first, second}, kRepo);
    EXPECT_EQ(merged.graph.nodes,
              (std::vector<Node>{Node{1, kRepo, Confidence::Medium, {text("A"), text("B"), text("C")}},
                                 Node{2, kRepo, Confidence::Strong, {text("Y")}},
                                 Node{3, kRepo, Confidence::Weak, {}}}));
}

// For id 10 the second parse's name, qualified name, kind and parent replace the first's. Children
// lists are appended in parse order, so 10 stays under parent 1 and also appears under parent 3.
TEST(Merge, NavEntriesLaterParseWinsAndChildrenConcatenate) {
    FileParse first, second;
    add_node(first.nav, 10, "alpha", "m::alpha", node_kind::FUNCTION, NodeId{1});
    add_node(first.nav, 11, "b", "m::b", node_kind::FUNCTION, NodeId{1});
    add_node(first.nav, 20, "kept", "m::kept", node_kind::CLASS, NodeId{2});
    add_node(second.nav, 10, "beta", "n::beta", node_kind::METHOD, NodeId{3});
    add_node(second.nav, 12, "c", "m::c", node_kind::FUNCTION, NodeId{1});
    first.edges = {strong(1, 2, edge_category::DEFINES), strong(1, 2, edge_category::DEFINES)};
    second.edges = {strong(5, 6, edge_category::CALLS)};
    MergeResult merged = merge_file_parses({first, second}, kRepo);
    const CodeNav& nav = merged.graph.nav;
    EXPECT_EQ(nav.names.at(10), "beta");
    EXPECT_EQ(nav.qnames.at(10), "n::beta");
    EXPECT_EQ(nav.kinds.at(10), node_kind::METHOD);
    EXPECT_EQ(nav.parents.at(10), 3u);
    EXPECT_EQ(nav.names.at(20), "kept");
    EXPECT_EQ(nav.children.at(1), (std::vector<NodeId>{10, 11, 12}));
    EXPECT_EQ(nav.children.at(3), (std::vector<NodeId>{10}));
    // Edges are neither deduplicated nor checked against the nodes.
    EXPECT_EQ(merged.graph.edges,
              (std::vector<Edge>{strong(1, 2, edge_category::DEFINES),
                                 strong(1, 2, edge_category::DEFINES),
                                 strong(5, 6, edge_category::CALLS)}));
}

// Call lists are kept per parse that has calls. The empty FileParse between the two adds no entry,
// which leaves exactly two.
TEST(Merge, SideListsAndPropertiesInParseOrder) {
    FileParse first, second;
    first.imports = {module_import("a", "x"), module_import("a", "y")};
    second.imports = {module_import("b", "z")};
    first.calls = {{1, BareCall{"f"}}};
    // A fresh parse holds its calls packed, a cached one as Calls.
    const std::vector<Call> second_calls = {{2, SelfMethodCall{"g"}}, {3, BareCall{"h"}}};
    second.packed_calls = compact_calls(second_calls);
    second.unresolved = {UnresolvedRef{4, 5, BareCall{"T"}, edge_category::USES}};
    first.properties = {1, 2};
    second.properties = {2, 3};
    // A file without calls has no list of them.
    MergeResult merged = merge_file_parses({first, FileParse{}, second}, kRepo);
    EXPECT_EQ(merged.imports, (std::vector<ImportStmt>{module_import("a", "x"), module_import("a", "y"),
                                                       module_import("b", "z")}));
    ASSERT_EQ(merged.calls.size(), 2u);
    EXPECT_EQ(merged.calls[0].calls, (std::vector<Call>{{1, BareCall{"f"}}}));
    EXPECT_FALSE(has_unlinked_calls(merged.calls[0].packed));
    EXPECT_TRUE(merged.calls[1].calls.empty());
    EXPECT_EQ(expand_unlinked_calls(merged.calls[1].packed), second_calls);
    EXPECT_EQ(merged.refs, second.unresolved);
    EXPECT_EQ(merged.graph.properties, (std::unordered_set<NodeId>{1, 2, 3}));
    EXPECT_FALSE(has_unlinked_calls(merged.graph.unresolved_calls));
    EXPECT_TRUE(merged.graph.module_index.empty());
}

// module_index keys MODULE qualified names. module_members covers modules and packages.
// class_methods covers classes and structs but lists only METHOD children. So g, a FUNCTION under
// C, and inner, nested in outer, appear in no table.
TEST(ScopeIndexes, ModulesMembersAndMethods) {
    FileParse parse;
    const NodeId m = module(parse, "pkg::m");
    const NodeId f_fn = define(parse, node_kind::FUNCTION, "pkg::m::f", m);
    const NodeId f_cls = define(parse, node_kind::CLASS, "pkg::m::f#class", m, "f");  // same short name, later
    const NodeId c = define(parse, node_kind::CLASS, "pkg::m::C", m);
    const NodeId meth = define(parse, node_kind::METHOD, "pkg::m::C::m1", c);
    define(parse, node_kind::FUNCTION, "pkg::m::C::g", c);
    const NodeId s = define(parse, node_kind::STRUCT, "pkg::m::S", m);
    const NodeId s_meth = define(parse, node_kind::METHOD, "pkg::m::S::run", s);
    const NodeId p = define(parse, node_kind::PACKAGE, "pkg");
    const NodeId in_pkg = define(parse, node_kind::FUNCTION, "pkg::top", p);
    const NodeId fn_parent = define(parse, node_kind::FUNCTION, "pkg::m::outer", m);
    define(parse, node_kind::FUNCTION, "pkg::m::outer::inner", fn_parent);
    const NodeId empty_class = define(parse, node_kind::CLASS, "pkg::m::E", m);
    define(parse, node_kind::ATTRIBUTE, "pkg::m::E::attr", empty_class);
    // Children of an id with no kind entry and nameless children are skipped.
    add_node(parse.nav, 500, "orphan", "x::orphan", node_kind::FUNCTION, NodeId{400});
    parse.nav.children[m].push_back(600);

    MergeResult merged = merge_file_parses({parse}, kRepo);
    build_scope_indexes(merged.graph);
    const RepoGraph& g = merged.graph;

    EXPECT_EQ(g.module_index, (std::unordered_map<std::string, NodeId>{{"pkg::m", m}}));
    // f_cls was defined after f_fn under the same short name, so it replaces f_fn in m's table.
    EXPECT_NE(g.module_members.at(m).at("f"), f_fn);  // the later registration wins
    EXPECT_EQ(g.module_members.at(m),
              (NameIndex{{"f", f_cls}, {"C", c}, {"S", s}, {"outer", fn_parent}, {"E", empty_class}}));
    EXPECT_EQ(g.module_members.at(p), (NameIndex{{"top", in_pkg}}));
    EXPECT_EQ(g.class_methods.at(c), (NameIndex{{"m1", meth}}));
    EXPECT_EQ(g.class_methods.at(s), (NameIndex{{"run", s_meth}}));
    // A class whose children hold no method still gets its (empty) table.
    EXPECT_EQ(g.class_methods.at(empty_class), NameIndex{});
    // Two member tables (m and p) and three method tables (C, S and the empty E); outer, a
    // FUNCTION with children, gets none.
    EXPECT_EQ(g.module_members.size(), 2u);
    EXPECT_EQ(g.class_methods.size(), 3u);
    EXPECT_TRUE(g.imported_names.empty());
}

// The SERVICE named Billing, registered after the class, must not replace the class in m's
// members. The SERVICE named Ledger gets no entry either.
TEST(ScopeIndexes, ServiceNodesDoNotShadowTheirClass) {
    // The service-class extractor registers a SERVICE under the class's
    // parent, later and with the class's short name.
    FileParse parse;
    const NodeId m = define(parse, node_kind::MODULE, "pkg::m");
    const NodeId billing = define(parse, node_kind::CLASS, "pkg::m::Billing", m);
    define(parse, node_kind::SERVICE, "pkg::m::Billing", m);
    define(parse, node_kind::SERVICE, "pkg::m::Ledger", m);
    MergeResult merged = merge_file_parses({parse}, kRepo);
    build_scope_indexes(merged.graph);
    EXPECT_EQ(merged.graph.module_members.at(m), (NameIndex{{"Billing", billing}}));
}

TEST(ScopeIndexes, ExtractorNodesStayOutOfMemberTables) {
    // Each extractor kind registers, later than the parser's class, a node
    // short-named like that class (the GraphQL scan reads ObjectType off
    // `class Query(graphene.ObjectType)`) and one named like nothing else.
    // The member tables of a module and a package hold the class alone, and
    // neither stray name.
    struct Row {
        NodeKind kind;
        std::string_view prefix;
    };
    const Row rows[] = {
        {node_kind::SERVICE, ""},
        {node_kind::GRAPHQL_RESOLVER, "graphql_resolver:"},
        {node_kind::GRAPHQL_OPERATION, "graphql_op:"},
        {node_kind::QUEUE_CONSUMER, "queue_consumer:"},
        {node_kind::QUEUE_PRODUCER, "queue_producer:"},
        {node_kind::EVENT_HANDLER, "event_handler:"},
        {node_kind::EVENT_EMITTER, "event_emitter:"},
        {node_kind::CLI_COMMAND, "cli_command:"},
        {node_kind::CLI_INVOCATION, "cli_invocation:"},
        {node_kind::WS_HANDLER, "ws_handler:"},
        {node_kind::WS_CLIENT, "ws_client:"},
        {node_kind::DATABASE, "data_source:"},
        {node_kind::CACHE, "data_source:"},
        {node_kind::BLOB_STORE, "data_source:"},
        {node_kind::SEARCH_INDEX, "data_source:"},
        {node_kind::EMAIL_SERVICE, "data_source:"},
        {node_kind::DATA_ENTITY, "data_entity:sql:"},
        {node_kind::CONFIG_KEY, "config:"},
        {node_kind::INFRA_RESOURCE, "infra:"},
        {node_kind::PACKAGE_DEP, "package:"},
        {node_kind::COMPONENT, "component:"},
        {node_kind::HOOK, "hook:"},
        {node_kind::DIRECTIVE, "directive:"},
        {node_kind::PIPE, "pipe:"},
        {node_kind::GUARD, "guard:"},
        {node_kind::COMPOSABLE, "composable:"},
    };
    // For each extractor kind the same setup runs fresh. The parent id is appended to each
    // extractor node's qualified name, so the copies under m and p get distinct ids while sharing
    // short names.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(node_kind_name(row.kind)));
        FileParse parse;
        const NodeId m = define(parse, node_kind::MODULE, "app::schema");
        const NodeId p = define(parse, node_kind::PACKAGE, "Shop");
        const NodeId in_module = define(parse, node_kind::CLASS, "app::schema::ObjectType", m);
        const NodeId in_package = define(parse, node_kind::CLASS, "Shop::ObjectType", p);
        for (const NodeId parent : {m, p}) {
            define(parse, row.kind, std::string(row.prefix) + "ObjectType" + std::to_string(parent), parent,
                   "ObjectType");
            define(parse, row.kind, std::string(row.prefix) + "orders" + std::to_string(parent), parent, "orders");
        }
        MergeResult merged = merge_file_parses({parse}, kRepo);
        build_scope_indexes(merged.graph);
        EXPECT_EQ(merged.graph.module_members.at(m), (NameIndex{{"ObjectType", in_module}}));
        EXPECT_EQ(merged.graph.module_members.at(p), (NameIndex{{"ObjectType", in_package}}));
    }
}

// For these kinds the node registered after the class under the short name Cart replaces the class
// in the member table.
TEST(ScopeIndexes, CodeNodesOfEveryOtherKindEnterMemberTables) {
    // The parsers' own kinds, and the route, gRPC and schedule nodes, are
    // members as before: the later one wins over the class.
    const NodeKind kinds[] = {node_kind::CLASS,       node_kind::FUNCTION,    node_kind::INTERFACE,
                              node_kind::STRUCT,      node_kind::ENUM,        node_kind::STATE_VAR,
                              node_kind::PACKAGE,     node_kind::ATTRIBUTE,   node_kind::ROUTE,
                              node_kind::GRPC_CLIENT, node_kind::CRON_JOB};
    for (const NodeKind kind : kinds) {
        SCOPED_TRACE(std::string(node_kind_name(kind)));
        FileParse parse;
        const NodeId m = define(parse, node_kind::MODULE, "app::schema");
        define(parse, node_kind::CLASS, "app::schema::Cart", m);
        const NodeId later = define(parse, kind, "app::schema::Cart2", m, "Cart");
        MergeResult merged = merge_file_parses({parse}, kRepo);
        build_scope_indexes(merged.graph);
        EXPECT_EQ(merged.graph.module_members.at(m), (NameIndex{{"Cart", later}}));
    }
}

// Three MODULE entries share the qualified name m in the order 30, 20, 40. The index keeps 20, the
// smallest, not the first or the last registered.
TEST(ScopeIndexes, CompetingModuleIdsPickTheSmallest) {
    FileParse parse;
    add_node(parse.nav, 30, "m", "m", node_kind::MODULE, std::nullopt);
    add_node(parse.nav, 20, "m", "m", node_kind::MODULE, std::nullopt);
    add_node(parse.nav, 40, "m", "m", node_kind::MODULE, std::nullopt);
    MergeResult merged = merge_file_parses({parse}, kRepo);
    build_scope_indexes(merged.graph);
    EXPECT_EQ(merged.graph.module_index.at("m"), 20u);
}

}  // namespace
}  // namespace tarnwick
