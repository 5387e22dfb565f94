#include "engine/build_loop.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/language.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 77;

std::vector<SourceFile> files(std::initializer_list<const char*> paths) {
    std::vector<SourceFile> out;
    for (const char* path : paths) out.push_back(SourceFile{path, std::string("text of ") + path});
    return out;
}

// The module qualified names of a graph's nodes, in node order.
std::vector<std::string> module_names(const Tarnwick& graph) {
    std::vector<std::string> out;
    for (const Node& node : graph.nodes) out.push_back(graph.nav.qnames.at(node.id));
    return out;
}

TEST(BuildLoop, GroupsLinkedInFixedOrder) {
    const auto built = build_language_graphs(
        files({"a.vue", "app.component.ts", "b.py", "c.go", "d.swift", "e.ts", "f.proto", "g.js",
               ".env", "notes.txt"}),
        repo, "", nullptr);
    EXPECT_TRUE(built.errors.empty());
    ASSERT_EQ(built.graphs.size(), 5u);
    EXPECT_EQ(module_names(built.graphs[0]), (std::vector<std::string>{"c"}));
    EXPECT_EQ(module_names(built.graphs[1]), (std::vector<std::string>{"b"}));
    EXPECT_EQ(module_names(built.graphs[2]), (std::vector<std::string>{"d"}));
    // A .vue file always yields its file component after its module.
    EXPECT_EQ(module_names(built.graphs[3]),
              (std::vector<std::string>{"app.component", "e", "g", "a", "a::a"}));
    EXPECT_TRUE(built.graphs[4].nodes.empty());  // the proto graph of a service-less .proto
    for (const Tarnwick& graph : built.graphs) EXPECT_EQ(graph.repo, repo);
}

TEST(BuildLoop, CodeNodesCarryTheImportsCell) {
    const auto built = build_language_graphs(files({"pkg/m.py"}), repo, "", nullptr);
    ASSERT_EQ(built.graphs.size(), 1u);
    const Node& module = built.graphs[0].nodes.at(0);
    EXPECT_EQ(module.id, code_node_id(repo, node_kind::MODULE, "pkg::m"));
    // The parser's own cells come first; the imports cell is appended once.
    ASSERT_FALSE(module.cells.empty());
    EXPECT_EQ(module.cells.back(), json_cell(cell_type::IMPORTS, "[]"));
    EXPECT_EQ(std::count_if(module.cells.begin(), module.cells.end(),
                            [](const Cell& cell) { return cell.kind == cell_type::IMPORTS; }),
              1);
}

Result<FileParse> flaky_parse(const SharedText& source, std::string_view rel_path,
                              std::string_view language, RepoId repo_id, std::string_view go) {
    if (rel_path == "bad.py") throw std::runtime_error("boom");
    if (rel_path == "worse.py") throw 42;
    if (rel_path == "err.py") return fail(std::string("tree-sitter parse produced no tree"));
    return parse_source(source, rel_path, language, repo_id, go);
}

TEST(BuildLoop, EachFailingFileLeavesOneTextAndNothingElse) {
    testing::internal::CaptureStderr();
    const auto built = build_language_graphs(files({"a.py", "bad.py", "err.py", "worse.py", "z.py"}),
                                             repo, "", nullptr, flaky_parse);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(built.errors, (std::vector<std::string>{
                                "bad.py: PANIC (python parser/extractors): boom",
                                "err.py: tree-sitter parse produced no tree",
                                "worse.py: PANIC (python parser/extractors): <non-string panic>"}));
    ASSERT_EQ(built.graphs.size(), 1u);
    EXPECT_EQ(module_names(built.graphs[0]), (std::vector<std::string>{"a", "z"}));
}

TEST(BuildLoop, CacheReusesUnchangedFilesAndEvictsTheRest) {
    ParseCache cache = new_parse_cache();
    auto run = [&](const std::vector<SourceFile>& input, ParseSourceFn parse = parse_source) {
        testing::internal::CaptureStderr();
        auto built = build_language_graphs(input, repo, "", &cache, parse);
        return std::make_pair(std::move(built), testing::internal::GetCapturedStderr());
    };
    auto [first, first_line] = run(files({"a.py", "b.py", "c.py"}));
    EXPECT_EQ(first_line, "[incremental] reused 0, reparsed 3, evicted 0 (parse cache)\n");
    EXPECT_EQ(cache.entries.size(), 3u);

    auto [again, again_line] = run(files({"a.py", "b.py", "c.py"}));
    EXPECT_EQ(again_line, "[incremental] reused 3, reparsed 0, evicted 0 (parse cache)\n");
    EXPECT_EQ(again.graphs, first.graphs);

    std::vector<SourceFile> edited = files({"a.py", "bad.py"});
    edited[0].text = "changed";
    cache_insert(cache, "bad.py", content_hash(std::string("old")), "python", FileParse{});
    auto [next, next_line] = run(edited, flaky_parse);
    EXPECT_EQ(next_line, "[incremental] reused 0, reparsed 1, evicted 3 (parse cache)\n");
    EXPECT_EQ(next.errors.size(), 1u);
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_TRUE(cache.entries.contains("a.py"));
    EXPECT_EQ(cache.reused, 0u);
    EXPECT_EQ(cache.evicted, 3u);
}

// A cache the caller drops after the build hands its parses over only when
// the build leaves it as it was; otherwise they are copied and it stays whole.
TEST(BuildLoop, CacheHandsParsesOverOnlyWhenEveryEntryIsReused) {
    ParseCache cache = new_parse_cache();
    cache.take_when_all_reused = true;
    testing::internal::CaptureStderr();
    const auto first = build_language_graphs(files({"a.py", "b.py", "c.py"}), repo, "", &cache);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(cache.entries.size(), 3u);
    EXPECT_FALSE(cache.parses_taken);
    const ParseCache filled = cache;

    struct Case {
        std::vector<SourceFile> input;
        bool taken;
        std::string line;
    };
    std::vector<SourceFile> edited = files({"a.py", "b.py", "c.py"});
    edited[1].text = "changed";
    const std::vector<Case> cases = {
        {files({"a.py", "b.py", "c.py"}), true, "[incremental] reused 3, reparsed 0, evicted 0 (parse cache)\n"},
        {edited, false, "[incremental] reused 2, reparsed 1, evicted 0 (parse cache)\n"},
        {files({"a.py", "b.py"}), false, "[incremental] reused 2, reparsed 0, evicted 1 (parse cache)\n"},
        {files({"a.py", "b.py", "c.py", "d.py"}), false,
         "[incremental] reused 3, reparsed 1, evicted 0 (parse cache)\n"},
    };
    for (const Case& c : cases) {
        ParseCache again = filled;
        testing::internal::CaptureStderr();
        const auto built = build_language_graphs(c.input, repo, "", &again);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(again.parses_taken, c.taken) << c.line;
        EXPECT_EQ(again.entries.size(), c.taken ? 0u : c.input.size()) << c.line;
        if (c.taken) EXPECT_EQ(built.graphs, first.graphs);
    }
}

TEST(BuildLoop, WithoutCacheNothingIsPrinted) {
    testing::internal::CaptureStderr();
    const auto built = build_language_graphs({}, repo, "", nullptr);
    EXPECT_TRUE(built.graphs.empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BuildLoop, MergeCodeNavLaterWinsAndChildrenAppend) {
    CodeNav target;
    add_node(target, 1, "a", "q::a", 3, NodeId{9});
    CodeNav source;
    add_node(source, 1, "b", "q::b", 4, NodeId{9});
    add_node(source, 2, "c", "q::c", 3, NodeId{8});
    merge_code_nav(target, std::move(source));
    EXPECT_EQ(target.names.at(1), "b");
    EXPECT_EQ(target.kinds.at(1), 4u);
    EXPECT_EQ(target.children.at(9), (std::vector<NodeId>{1, 1}));
    EXPECT_EQ(target.children.at(8), (std::vector<NodeId>{2}));
    EXPECT_EQ(target.parents.at(2), 8u);
}

TEST(BuildLoop, ConfigParseHeadsWithCelllessModule) {
    GroupedParses groups;
    ExtractorOutput found;
    const NodeId key = code_node_id(repo, node_kind::CONFIG_KEY, "config:env:PORT");
    const NodeId module = code_node_id(repo, node_kind::MODULE, module_path_for("k8s/config.yaml"));
    found.nodes.push_back(Node{key, repo, Confidence::Medium, {}});
    found.edges.push_back(Edge{module, key, edge_category::DEFINES_CONFIG, Confidence::Medium});
    add_node(found.nav, key, "PORT", "config:env:PORT", node_kind::CONFIG_KEY, module);
    std::vector<ExtractorOutput> outputs;
    outputs.push_back(ExtractorOutput{});
    outputs.push_back(std::move(found));
    build_config_parse("yaml", "k8s/config.yaml", module, repo, std::move(outputs), groups);
    const FileParse& parse = groups.at("yaml").at(0);
    ASSERT_EQ(parse.nodes.size(), 2u);
    EXPECT_EQ(parse.nodes[0], (Node{module, repo, Confidence::Strong, {}}));
    EXPECT_EQ(parse.nav.names.at(module), "config.yaml");
    EXPECT_EQ(parse.nav.qnames.at(module), "k8s::config");
    EXPECT_EQ(parse.edges.size(), 1u);
    EXPECT_EQ(parse.nav.children.at(module), (std::vector<NodeId>{key}));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

Result<FileParse> parse_must_not_run(const SharedText&, std::string_view rel_path, std::string_view,
                                     RepoId, std::string_view) {
    return fail("parsed again: " + std::string(rel_path));
}

TEST(BuildLoop, UnchangedRepositoryIsNotParsedAgain) {
    std::vector<SourceFile> many;
    for (int i = 0; i < 10000; ++i) {
        many.push_back(SourceFile{"pkg" + std::to_string(i % 50) + "/m" + std::to_string(i) + ".py",
                                  "x = " + std::to_string(i) + "\n"});
    }
    ParseCache cache = new_parse_cache();
    testing::internal::CaptureStderr();
    const auto first = build_language_graphs(many, repo, "", &cache);
    const auto second = build_language_graphs(many, repo, "", &cache, parse_must_not_run);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(second.errors.empty());
    EXPECT_EQ(cache.reused, 10000u);
    EXPECT_EQ(cache.reparsed, 0u);
    EXPECT_EQ(second.graphs, first.graphs);
}

}  // namespace
}  // namespace tarnwick
