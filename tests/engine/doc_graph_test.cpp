#include "engine/doc_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/json_reader.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 77;

DocRecord file_record(std::string rel_path, std::string text) {
    return DocRecord{std::move(rel_path), std::move(text), {}};
}

DocRecord space_record(DocKind kind, std::string container, std::string rel_path, std::string text,
                       std::optional<std::string> url = std::nullopt) {
    return DocRecord{std::move(rel_path), std::move(text), {kind, std::move(url), std::move(container), {}}};
}

std::vector<std::string> qnames_of(const RepoGraph& graph) {
    std::vector<std::string> out;
    for (const Node& node : graph.nodes) out.push_back(graph.nav.qnames.at(node.id));
    return out;
}

std::string_view payload(const Node& node, std::size_t cell) {
    return payload_text(node.cells.at(cell).payload)->view();
}

TEST(DocGraph, ReadmeSections) {
    const auto graph = docs_graph({file_record("README.md", "intro\n# Setup\ninstructions\n")}, repo);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->repo, repo);
    EXPECT_TRUE(graph->edges.empty());
    ASSERT_EQ(qnames_of(*graph), (std::vector<std::string>{"docs::README::overview", "docs::README::setup"}));
    const Node& overview = graph->nodes[0];
    const Node& setup = graph->nodes[1];
    EXPECT_EQ(overview.id, code_node_id(repo, node_kind::DOC_SECTION, "docs::README::overview"));
    EXPECT_EQ(overview.confidence, Confidence::Strong);
    ASSERT_EQ(overview.cells.size(), 3u);
    EXPECT_EQ(overview.cells[0], text_cell(cell_type::CODE, "intro"));
    EXPECT_EQ(overview.cells[1], json_cell(cell_type::POSITION, R"({"file":"README.md","start_line":0,"end_line":1})"));
    EXPECT_EQ(overview.cells[2], json_cell(cell_type::ORIGIN, R"({"provenance":"documentation"})"));
    EXPECT_EQ(payload(setup, 0), "# Setup\ninstructions");
    EXPECT_EQ(payload(setup, 1), R"({"file":"README.md","start_line":1,"end_line":3})");
    EXPECT_EQ(graph->nav.names.at(setup.id), "setup");
    EXPECT_EQ(graph->nav.kinds.at(setup.id), node_kind::DOC_SECTION);
    EXPECT_FALSE(graph->nav.parents.contains(setup.id));
}

TEST(DocGraph, HeadingSlugs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Grüße", "gr-e"}, {"Über uns", "ber-uns"}, {"  Hello, World! ", "hello-world"},
        {"API v2.0", "api-v2-0"}, {"日本語", ""}, {"--a--b--", "a-b"},
    };
    for (const auto& [title, slug] : cases) EXPECT_EQ(heading_slug(title), slug) << title;
}

TEST(DocGraph, SectionSplitting) {
    struct Case {
        std::string text;
        std::vector<DocSection> sections;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \n\t\n", {}},
        {"one\ntwo", {{"overview", "one\ntwo", 0, 2}}},
        // Three '#', a lone '#' and "#x" are ordinary lines; leading blanks are allowed.
        {"### deep\n#\n#x\n  ## Two Words\r\nbody\r\n",
         {{"overview", "### deep\n#\n#x", 0, 3}, {"two-words", "## Two Words\nbody", 3, 5}}},
        // Blank text before the first heading; unnamed headings count up.
        {"\n# ***\na\n# !!!\nb\n# Real\n",
         {{"overview", "# ***\na", 1, 3}, {"section-1", "# !!!\nb", 3, 5}, {"real", "# Real", 5, 6}}},
        // Duplicate headings stand as they are.
        {"## Same\nx\n## Same\ny", {{"same", "## Same\nx", 0, 2}, {"same", "## Same\ny", 2, 4}}},
        // A comment line inside a fenced code block is no heading: the section
        // runs through the block, and the heading after it starts the next.
        {"# Use\n```sh\n# install\n```\n# Next\nx",
         {{"use", "# Use\n```sh\n# install\n```", 0, 4}, {"next", "# Next\nx", 4, 6}}},
        {"# Use\n~~~\n## step\n~~~\n# Next\nx",
         {{"use", "# Use\n~~~\n## step\n~~~", 0, 4}, {"next", "# Next\nx", 4, 6}}},
        // A shorter run does not close a longer fence; a longer one does.
        {"# Use\n````md\n```\n# inner\n`````\n# Next",
         {{"use", "# Use\n````md\n```\n# inner\n`````", 0, 5}, {"next", "# Next", 5, 6}}},
        // A fence indented beyond the list item that holds it.
        {"# Use\n- Run:\n\n    ```sh\n    # go\n    ```\n# Next",
         {{"use", "# Use\n- Run:\n\n    ```sh\n    # go\n    ```", 0, 6}, {"next", "# Next", 6, 7}}},
        // An unclosed fence runs to the document's end.
        {"# Use\n```\n# a\n# b", {{"use", "# Use\n```\n# a\n# b", 0, 4}}},
        // Four columns in, a "fence" is code of another kind, and the heading
        // after it is one.
        {"# Use\n    ```\n# Next\nx", {{"use", "# Use\n    ```", 0, 2}, {"next", "# Next\nx", 2, 4}}},
        // An HTML block holds no heading and opens no fence, however many
        // fence lines it holds; the heading after it is one.
        {"# Use\n<!--\n```\n# draft\n-->\n# Next\nx",
         {{"use", "# Use\n<!--\n```\n# draft\n-->", 0, 5}, {"next", "# Next\nx", 5, 7}}},
        {"# Use\n<pre>\n# output\n```\n</pre>\n## Next",
         {{"use", "# Use\n<pre>\n# output\n```\n</pre>", 0, 5}, {"next", "## Next", 5, 6}}},
        {"# Use\n<div align=\"center\">\n```\n# logo\n</div>\n\n# Next",
         {{"use", "# Use\n<div align=\"center\">\n```\n# logo\n</div>", 0, 6}, {"next", "# Next", 6, 7}}},
        {"<!-- badges -->\n# Next\nx", {{"overview", "<!-- badges -->", 0, 1}, {"next", "# Next\nx", 1, 3}}},
        // An indented code block holds no heading; the heading after it is one.
        {"# Use\n\n    # start it\n    make run\n# Next",
         {{"use", "# Use\n\n    # start it\n    make run", 0, 4}, {"next", "# Next", 4, 5}}},
        {"# Use\n   # Next", {{"use", "# Use", 0, 1}, {"next", "# Next", 1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(doc_sections(c.text), c.sections) << c.text;
}

TEST(DocGraph, ExcerptCut) {
    const std::string sentence = "Word word word. ";  // 16 bytes
    std::string text;
    while (text.size() < 600) text += sentence;
    const std::string cut = doc_excerpt("  " + text);
    EXPECT_LE(cut.size(), max_doc_excerpt_bytes);
    EXPECT_TRUE(cut.ends_with("word.")) << cut;
    EXPECT_EQ(cut.size(), 16u * 31u - 1u);  // 31 whole sentences, the last blank dropped
    const std::string no_stop = std::string(499, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(doc_excerpt(no_stop), std::string(499, 'a'));
    const std::string blanks_at_cut = std::string(495, 'a') + "     " + std::string(10, 'b');
    EXPECT_EQ(doc_excerpt(blanks_at_cut), std::string(495, 'a'));
    EXPECT_EQ(doc_excerpt("\xC2\xA0 short \xE3\x80\x80"), "short");
}

TEST(DocGraph, Admission) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"README.md", true},          {"CODE_OF_CONDUCT.md", true}, {"docs/guide.md", true},
        {".ai/notes.md", true},       {"docs/LICENSE.md", false},   {"License.md", false},
        {"readme.md", false},         {"Docs/guide.md", false},     {"pkg/README.md", false},
        {"docs\\guide.md", false},    {"src/docs/x.md", false},
    };
    for (const auto& [path, admitted] : cases) {
        EXPECT_EQ(is_admitted_doc(file_record(path, "x")), admitted) << path;
    }
    EXPECT_TRUE(is_admitted_doc(space_record(DocKind::Notion, "N", "anything/LICENSE.md", "x")));
    EXPECT_FALSE(docs_graph({file_record("LICENSE.md", "text"), file_record("src/a.md", "x")}, repo));
}

TEST(DocGraph, PageNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"README.md", "README"}, {"docs/a.b.md", "a.b"}, {"docs/.hidden", ".hidden"},
        {"docs/plain", "plain"}, {"", "doc"},            {"docs/..", "doc"},
        {"docs/guide/", "guide"}, {"x.", "x"},
    };
    for (const auto& [path, page] : cases) EXPECT_EQ(doc_page_name(path), page) << path;
}

TEST(DocGraph, FencesHoldNoHeadingsInAnyRecord) {
    // A page of an outside space is cut as a file is.
    const std::string text = "# Run\n```sh\n# start it\nmake run\n```\n# Stop\nq\n";
    const auto graph = docs_graph(
        {file_record("README.md", text), space_record(DocKind::Notion, "Ops", "p/Runbook.md", text)}, repo);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(qnames_of(*graph), (std::vector<std::string>{"docs::README::run", "docs::README::stop",
                                                           "docspace::notion::Ops", "docs::Ops::Runbook::run",
                                                           "docs::Ops::Runbook::stop"}));
}

TEST(DocGraph, SpacesAndContainment) {
    const auto graph = docs_graph(
        {
            space_record(DocKind::Confluence, "ENG", "p/Intro.md", "# Start\nhi", "https://w/1"),
            space_record(DocKind::Confluence, "ENG", "p/Other.md", "text"),
            space_record(DocKind::File, "ENG", "docs/f.md", "file text"),
            space_record(DocKind::Wiki, "Empty", "w/blank.md", "  \n"),
        },
        repo);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(qnames_of(*graph),
              (std::vector<std::string>{"docspace::confluence::ENG", "docs::ENG::Intro::start",
                                        "docs::ENG::Other::overview", "docspace::file::ENG",
                                        "docs::ENG::f::overview", "docspace::wiki::Empty"}));
    const NodeId space = graph->nodes[0].id;
    EXPECT_EQ(space, code_node_id(repo, node_kind::DOC_SPACE, "docspace::confluence::ENG"));
    EXPECT_EQ(graph->nav.names.at(space), "ENG");
    EXPECT_EQ(payload(graph->nodes[0], 0),
              R"({"provenance":"documentation","source":"confluence","container":"ENG"})");
    EXPECT_EQ(payload(graph->nodes[1], 2),
              R"({"provenance":"documentation","source":"confluence","url":"https://w/1"})");
    EXPECT_EQ(payload(graph->nodes[2], 2), R"({"provenance":"documentation","source":"confluence","url":""})");
    EXPECT_EQ(payload(graph->nodes[4], 2), R"({"provenance":"documentation"})");
    EXPECT_EQ(graph->nav.parents.at(graph->nodes[2].id), space);
    EXPECT_EQ(graph->nav.children.at(space),
              (std::vector<NodeId>{graph->nodes[1].id, graph->nodes[2].id}));
    EXPECT_EQ(graph->edges,
              (std::vector<Edge>{{space, graph->nodes[1].id, edge_category::CONTAINS, Confidence::Strong},
                                 {space, graph->nodes[2].id, edge_category::CONTAINS, Confidence::Strong},
                                 {graph->nodes[3].id, graph->nodes[4].id, edge_category::CONTAINS,
                                  Confidence::Strong}}));
}

TEST(DocGraph, PayloadsStayValidJson) {
    const std::string odd = "A \"q\" \\ b\tc\x01";
    const auto graph = docs_graph({space_record(DocKind::Notion, odd, "docs/" + odd + ".md", "text", odd)}, repo);
    ASSERT_TRUE(graph.has_value());
    ASSERT_EQ(graph->nodes.size(), 2u);
    // Names keep the text as it is; payloads escape it.
    EXPECT_EQ(graph->nav.names.at(graph->nodes[0].id), odd);
    EXPECT_EQ(graph->nav.qnames.at(graph->nodes[1].id), "docs::" + odd + "::" + "A \"q\" \\ b\tc\x01::overview");
    EXPECT_EQ(payload(graph->nodes[0], 0),
              R"({"provenance":"documentation","source":"notion","container":"A \"q\" \\ b\tc\u0001"})");
    for (const Node& node : graph->nodes) {
        for (const Cell& cell : node.cells) {
            if (std::holds_alternative<JsonPayload>(cell.payload)) {
                EXPECT_TRUE(is_valid_json(*payload_text(cell.payload))) << *payload_text(cell.payload);
            }
        }
    }
}

TEST(DocGraph, DuplicateSectionsKeepBothRecords) {
    const auto graph = docs_graph({file_record("docs/a.md", "## X\none"), file_record(".ai/a.md", "## X\ntwo")}, repo);
    ASSERT_TRUE(graph.has_value());
    ASSERT_EQ(graph->nodes.size(), 2u);
    EXPECT_EQ(graph->nodes[0].id, graph->nodes[1].id);
    EXPECT_EQ(payload(graph->nodes[1], 1), R"({"file":".ai/a.md","start_line":0,"end_line":2})");
}

}  // namespace
}  // namespace tarnwick
