// The regions and documentation graphs and the post-link pass as a whole
// build sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/build.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

// Lists the kind of each graph's first node, which tells the graphs apart by order; at() throws if
// a graph has no nodes.
std::vector<NodeKind> first_kinds(const MergedGraph& merged) {
    std::vector<NodeKind> kinds;
    for (const RepoGraph& graph : merged.graphs) kinds.push_back(graph.nav.kinds.at(graph.nodes.at(0).id));
    return kinds;
}

// Lists qualified names in node order, looking each one up through the graph's nav; at() throws
// for an unregistered node.
std::vector<std::string> qnames_of(const RepoGraph& graph) {
    std::vector<std::string> out;
    for (const Node& node : graph.nodes) out.push_back(graph.nav.qnames.at(node.id));
    return out;
}

TEST(DocsRegionsBuild, GraphOrderAndContents) {
    TempRepo repo;
    repo.write("README.md", "intro\n# Setup\ninstructions\n");
    repo.write("LICENSE.md", "# License\nterms\n");
    repo.write("docs/guide.md", "# Guide\nread `app`\n");
    repo.write("pkg/NOTES.md", "# Notes\n");
    repo.write("app.py", "x = 1\n");
    repo.write("tests/test_app.py", "y = 2\n");
    repo.write("node_modules/left-pad/index.js", "module.exports = 1;\n");
    repo.write("web/dist/bundle.js", "");
    // The snapshot's url holds an escaped quote, checked below to survive into the payload. The
    // "not json" line is dropped without an error.
    repo.write(".vesk/docs-snapshot/manifest.jsonl",
               R"({"rel_path":"ENG/Runbook.md","text":"# On call\npage","provenance":{"kind":"Confluence","url":"https://w/\"1\"","container":"ENG"}})"
               "\nnot json\n");

    const auto built = generate_full(repo.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const MergedGraph& merged = built->merged;
    // The graphs come in a fixed order, code first with a MODULE node, then regions, then
    // documentation; every graph carries this repository's id.
    ASSERT_EQ(merged.graphs.size(), 3u);
    EXPECT_EQ(first_kinds(merged),
              (std::vector<NodeKind>{node_kind::MODULE, node_kind::REGION, node_kind::DOC_SECTION}));
    const RepoId repo_id = repo_id_for_path(repo.root);
    for (const RepoGraph& graph : merged.graphs) EXPECT_EQ(graph.repo, repo_id);

    const RepoGraph& regions = merged.graphs[1];
    // node_modules and web/dist become regions with no nodes inside them, and node_modules is
    // marked as vendored.
    EXPECT_EQ(qnames_of(regions), (std::vector<std::string>{"region:node_modules", "region:web/dist"}));
    EXPECT_EQ(*payload_text(regions.nodes[0].cells.at(0).payload),
              R"({"provenance":"vendored","region":"node_modules"})");

    const RepoGraph& docs = merged.graphs[2];
    // README text before its first heading becomes an overview section ahead of Setup. The
    // Confluence space node precedes its page, whose heading "On call" becomes the slug on-call.
    // LICENSE.md and pkg/NOTES.md yield no sections.
    EXPECT_EQ(qnames_of(docs),
              (std::vector<std::string>{"docs::README::overview", "docs::README::setup", "docs::guide::guide",
                                        "docspace::confluence::ENG", "docs::ENG::Runbook::on-call"}));
    // guide.md is two lines long; its section runs from start_line 0 to end_line 2.
    EXPECT_EQ(*payload_text(docs.nodes[2].cells.at(1).payload),
              R"({"file":"docs/guide.md","start_line":0,"end_line":2})");
    EXPECT_EQ(*payload_text(docs.nodes[4].cells.at(2).payload),
              R"({"provenance":"documentation","source":"confluence","url":"https://w/\"1\""})");
    EXPECT_EQ(docs.edges.size(), 1u);

    // The test module links to the module it tests and is marked as test code.
    const RepoGraph& python = merged.graphs[0];
    const NodeId app = code_node_id(repo_id, node_kind::MODULE, "app");
    const NodeId test = code_node_id(repo_id, node_kind::MODULE, "tests::test_app");
    // Exactly one cross edge exists, a Strong TESTS edge from the test module to the module it
    // tests.
    EXPECT_EQ(merged.cross_edges, (std::vector<Edge>{{test, app, edge_category::TESTS, Confidence::Strong}}));
    for (const Node& node : python.nodes) {
        if (node.id != test) continue;
        EXPECT_EQ(node.confidence, Confidence::Weak);
        EXPECT_EQ(node.cells.back(), json_cell(cell_type::ORIGIN, R"({"provenance":"test_fixture"})"));
    }

    // edge_count includes the cross edges as well as every graph's own edges.
    std::uint64_t nodes = 0, edges = merged.cross_edges.size();
    for (const RepoGraph& graph : merged.graphs) {
        nodes += graph.nodes.size();
        edges += graph.edges.size();
    }
    EXPECT_EQ(built->node_count, nodes);
    EXPECT_EQ(built->edge_count, edges);
    EXPECT_TRUE(built->errors.empty());
}

TEST(DocsRegionsBuild, SingleGraphRepositories) {
    TempRepo readme_only;
    readme_only.write("README.md", "intro\n# Setup\ninstructions\n");
    const auto docs = generate_full(readme_only.root);
    ASSERT_TRUE(docs.ok());
    ASSERT_EQ(docs->merged.graphs.size(), 1u);
    // Two nodes: the overview before "# Setup" and the Setup section itself.
    EXPECT_EQ(docs->node_count, 2u);
    EXPECT_EQ(first_kinds(docs->merged), (std::vector<NodeKind>{node_kind::DOC_SECTION}));

    TempRepo region_only;
    // An empty vendor directory is enough for a region graph, even through generate_paths.
    region_only.mkdir("vendor");
    region_only.write("README.md", "   \n");  // blank: no documentation graph
    const auto regions = generate_paths({region_only.root});
    ASSERT_TRUE(regions.ok()) << regions.error();
    ASSERT_EQ(regions->merged.graphs.size(), 1u);
    EXPECT_EQ(first_kinds(regions->merged), (std::vector<NodeKind>{node_kind::REGION}));
}

}  // namespace
}  // namespace tarnwick
