/*
 * Tests the linkers that join nodes of one kind with equal qualified names across repositories,
 * and resolve_shared_schemas, which joins schema classes by short name. An edge runs from the
 * member met earlier in graph order to each later member in another repository. It takes the
 * weaker confidence. Graphs sharing a repository id are never joined. A randomized test checks the
 * exact order of pairs against a plain double loop.
 */
#include "resolvers/same_name_linkers.h"

#include <gtest/gtest.h>

#include <random>

#include "resolvers/resolver_fixture.h"

namespace tarnwick {
namespace {

using namespace resolver_fixture;
using node_kind::DATA_ENTITY;

// With a third repository the list, compared unsorted, runs (1,2), (1,3), (2,3): each member, then
// every later member.
TEST(SameNameLinkers, FromTheEarlierRepositoryToEachLaterOne) {
    MergedGraph m;
    put(add_graph(m, 10), 1, DATA_ENTITY, "data_entity:sqlalchemy:orders");
    put(add_graph(m, 20), 2, DATA_ENTITY, "data_entity:sqlalchemy:orders", Confidence::Medium);
    EXPECT_EQ(run(m, resolve_shared_data_entities),
              (std::vector{edge(1, 2, edge_category::SHARES_DATA_ENTITY, Confidence::Medium)}));
    put(add_graph(m, 30), 3, DATA_ENTITY, "data_entity:sqlalchemy:orders", Confidence::Weak);
    EXPECT_EQ(run(m, resolve_shared_data_entities),
              (std::vector{edge(1, 2, edge_category::SHARES_DATA_ENTITY, Confidence::Medium),
                           edge(1, 3, edge_category::SHARES_DATA_ENTITY, Confidence::Weak),
                           edge(2, 3, edge_category::SHARES_DATA_ENTITY, Confidence::Weak)}));
}

// Both first graphs carry repository id 10, so even equal names stay unlinked. Once repository 20
// adds DATABASE_URL, nodes 1 and 2 both link to it. The lower-case name and DATABASE_URL_2 stay
// alone, so matching is exact and case-sensitive.
TEST(SameNameLinkers, NeverWithinOneRepository) {
    MergedGraph m;
    put(add_graph(m, 10), 1, node_kind::CONFIG_KEY, "config:env:DATABASE_URL");  // read in code
    put(add_graph(m, 10), 2, node_kind::CONFIG_KEY, "config:env:DATABASE_URL");  // .env of the same repository
    put(m.graphs[1], 3, node_kind::CONFIG_KEY, "config:env:database_url");
    EXPECT_TRUE(run(m, resolve_shared_config_keys).empty());
    put(add_graph(m, 20), 4, node_kind::CONFIG_KEY, "config:env:DATABASE_URL");
    put(m.graphs[2], 5, node_kind::CONFIG_KEY, "config:env:DATABASE_URL_2");
    EXPECT_EQ(run(m, resolve_shared_config_keys),
              (std::vector{edge(1, 4, edge_category::SHARES_CONFIG), edge(2, 4, edge_category::SHARES_CONFIG)}));
}

TEST(SameNameLinkers, EachLinkerItsKindAndCategory) {
    const struct {
        void (*linker)(MergedGraph&, const NodesByKind&);
        NodeKind kind;
        EdgeCategory category;
    } linkers[] = {
        {resolve_shared_data_entities, DATA_ENTITY, edge_category::SHARES_DATA_ENTITY},
        {resolve_shared_cron_jobs, node_kind::CRON_JOB, edge_category::SHARES_CRON_SCHEDULE},
        {resolve_shared_config_keys, node_kind::CONFIG_KEY, edge_category::SHARES_CONFIG},
        {resolve_shared_infra_resources, node_kind::INFRA_RESOURCE, edge_category::SHARES_INFRA_REF},
        {resolve_shared_package_deps, node_kind::PACKAGE_DEP, edge_category::SHARES_DEPENDENCY},
    };
    for (const auto& linker : linkers) {
        MergedGraph m;
        // Every kind under one name in both repositories: only the linker's own kind pairs.
        for (RepoId repo : {1, 2}) {
            RepoGraph& g = add_graph(m, repo);
            // Ids are the repository times 100 plus the linker's index, and every name is the bare
            // text "shared". So the only expected edge is 100+i to 200+i, and these linkers pair
            // names that carry no prefix.
            for (std::size_t i = 0; i < std::size(linkers); ++i) put(g, repo * 100 + i, linkers[i].kind, "shared");
        }
        // The pointer difference from the array start gives the linker's index.
        const NodeId own = &linker - linkers;
        EXPECT_EQ(run(m, linker.linker), (std::vector{edge(100 + own, 200 + own, linker.category)}));
    }
}

// The rule written as the plain loop over every pair of a group's members.
std::vector<Edge> simple_links(const std::vector<std::pair<NodeId, RepoId>>& members) {
    // Pairs each member with every later one in list order and skips pairs from the same
    // repository. Every edge is Strong because the nodes keep the fixture's default confidence.
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            if (members[i].second != members[j].second) {
                edges.push_back(edge(members[i].first, members[j].first, edge_category::SHARES_DEPENDENCY));
            }
        }
    }
    return edges;
}

// Up to six graphs draw repository ids 0 to 2, so repositories repeat and interleave, and zero
// graphs or nodes give an empty list. The result is compared unsorted, so the linker must emit
// pairs in the plain loop's order.
TEST(SameNameLinkers, PairsInTheOrderOfThePlainLoop) {
    std::mt19937 rng(104);
    for (int round = 0; round < 300; ++round) {
        // Graphs of a few repositories in any order, one name, so the
        // members interleave their repositories.
        MergedGraph m;
        std::vector<std::pair<NodeId, RepoId>> members;
        const int graphs = static_cast<int>(rng() % 7);
        NodeId next = 1;
        for (int i = 0; i < graphs; ++i) {
            RepoGraph& g = add_graph(m, rng() % 3);
            const int nodes = static_cast<int>(rng() % 4);
            for (int k = 0; k < nodes; ++k) {
                put(g, next, node_kind::PACKAGE_DEP, "package:npm:react");
                members.emplace_back(next++, g.repo);
            }
        }
        EXPECT_EQ(run(m, resolve_shared_package_deps), simple_links(members));
    }
}

// A module with classes under it, registered as a parser would.
void put_child(RepoGraph& g, NodeId module, NodeId id, NodeKind kind, const std::string& qname) {
    put(g, id, kind, qname, Confidence::Weak);  // a child's own confidence never counts
    // The nav.children entry is what ties the class to its module for resolve_shared_schemas.
    g.nav.children[module].push_back(id);
}

// A class, struct or interface counts only when its parent is a MODULE and its qualified name
// holds a schema word with the exact case, as DTO, Model or Type do here. Functions, nested
// classes and names like Helper drop out. Members pair by short name across repositories, once per
// listing. The confidence comes from the parent modules, so 11 to 51 is Medium.
TEST(ResolveSharedSchemas, ShortNamesOfSchemaClassesDirectlyUnderModules) {
    MergedGraph m;
    RepoGraph& a = add_graph(m, 1);
    put(a, 1, node_kind::MODULE, "api::dto", Confidence::Medium);
    put_child(a, 1, 11, node_kind::CLASS, "api::dto::UserDTO");
    put_child(a, 1, 12, node_kind::CLASS, "api::dto::Helper");  // no schema word
    put(a, 2, node_kind::MODULE, "app::schemas");
    put_child(a, 2, 21, node_kind::CLASS, "app::schemas::User");  // "schemas" is not "Schema"
    put(a, 3, node_kind::MODULE, "app::Models");
    put_child(a, 3, 31, node_kind::STRUCT, "app::Models::Account");
    put_child(a, 3, 32, node_kind::FUNCTION, "app::Models::validateRequest");
    put_child(a, 3, 33, node_kind::CLASS, "app::Models::Typewriter");
    put_child(a, 33, 34, node_kind::CLASS, "app::Models::Typewriter::OrderDTO");  // nested: parent not a module

    RepoGraph& b = add_graph(m, 2);
    put(b, 5, node_kind::MODULE, "shared");
    put_child(b, 5, 51, node_kind::CLASS, "shared::UserDTO");
    put_child(b, 5, 52, node_kind::INTERFACE, "shared::User");  // no schema word in "shared::User"
    put_child(b, 5, 53, node_kind::INTERFACE, "shared::OrderDTO");
    put_child(b, 5, 54, node_kind::CLASS, "shared::Helper");
    put(b, 6, node_kind::MODULE, "lib::Types");
    put_child(b, 6, 61, node_kind::CLASS, "lib::Types::Account");
    put_child(b, 6, 61, node_kind::CLASS, "lib::Types::Account");  // listed twice: two members
    put_child(b, 6, 62, node_kind::CLASS, "lib::Types::Typewriter");
    put_child(b, 6, 63, node_kind::CLASS, "lib::Types::validateRequest");
    put(b, 7, node_kind::FUNCTION, "lib::Types::FnModel");
    put_child(b, 7, 71, node_kind::CLASS, "lib::Types::FnModel::UserDTO");  // parent is a function

    EXPECT_EQ(sorted(run(m, resolve_shared_schemas)),
              sorted({edge(11, 51, edge_category::SHARES_SCHEMA, Confidence::Medium),
                      edge(31, 61, edge_category::SHARES_SCHEMA),
                      edge(31, 61, edge_category::SHARES_SCHEMA),
                      edge(33, 62, edge_category::SHARES_SCHEMA)}));
}

// Both graphs carry repository id 7, so the two UserDTO classes under separate modules give no
// edge.
TEST(ResolveSharedSchemas, OneRepositoryGivesNothing) {
    MergedGraph m;
    for (NodeId module : {1, 2}) {
        RepoGraph& g = add_graph(m, 7);
        put(g, module, node_kind::MODULE, module == 1 ? "m1" : "m2");
        put_child(g, module, module * 10, node_kind::CLASS, "m::UserDTO");
    }
    EXPECT_TRUE(run(m, resolve_shared_schemas).empty());
}

}  // namespace
}  // namespace tarnwick
