#include "engine/build_loop.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/cache_contents.h"
#include "engine/language.h"
#include "engine/parse_cache_format.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

constexpr RepoId repo = 77;

std::vector<SourceFile> files(std::initializer_list<const char*> paths) {
    std::vector<SourceFile> out;
    for (const char* path : paths) out.push_back(SourceFile{path, std::string("text of ") + path});
    return out;
}

// The module qualified names of a graph's nodes, in node order.
std::vector<std::string> module_names(const RepoGraph& graph) {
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
    for (const RepoGraph& graph : built.graphs) EXPECT_EQ(graph.repo, repo);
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
                              std::string_view language, RepoId repo_id, std::string_view go, StopCheckFn stop) {
    if (rel_path == "bad.py") throw std::runtime_error("boom");
    if (rel_path == "worse.py") throw 42;
    if (rel_path == "err.py") return fail(std::string("tree-sitter parse produced no tree"));
    return parse_source(source, rel_path, language, repo_id, go, stop);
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
    // bad.py is parsed and fails: counted, not cached.
    EXPECT_EQ(next_line, "[incremental] reused 0, reparsed 2, evicted 3 (parse cache)\n");
    EXPECT_EQ(next.errors.size(), 1u);
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_TRUE(cache.entries.contains("a.py"));
    EXPECT_EQ(cache.reused, 0u);
    EXPECT_EQ(cache.reparsed, 1u);
    EXPECT_EQ(cache.evicted, 3u);
}

// The entries that still hold their parse.
std::size_t holding_count(const ParseCache& cache) {
    return static_cast<std::size_t>(std::count_if(cache.entries.begin(), cache.entries.end(),
                                                  [](const auto& entry) { return !entry.second.parse_taken; }));
}

// Every hit of a cache read from its file is moved out, whatever else
// changed, and fresh parses go in encoded, so the cache holds no parse; it
// still encodes as one that kept the parses it hit (the same cache without
// its file bytes, which hands out copies), and the graphs are the same. A
// build that changed nothing lets the file bytes go, and its save leaves the
// file alone. Each step saves and the next loads, so the restored step starts
// from a cache that the edit rewrote; what the next step loads is what the
// build left, whether the save wrote it whole or in the journal.
TEST(BuildLoop, EveryHitIsTakenAndTheCacheSavesAsIfCopied) {
    TempRepo disk;
    std::vector<SourceFile> edited = files({"a.py", "b.py", "c.py"});
    edited[1].text = "def changed():\n    return 1\n";
    const struct {
        std::vector<SourceFile> input;
        std::string line;
    } steps[] = {
        {files({"a.py", "b.py", "c.py"}), "[incremental] reused 0, reparsed 3, evicted 0 (parse cache)\n"},
        {files({"a.py", "b.py", "c.py"}), "[incremental] reused 3, reparsed 0, evicted 0 (parse cache)\n"},
        {edited, "[incremental] reused 2, reparsed 1, evicted 0 (parse cache)\n"},
        {files({"a.py", "b.py", "c.py"}), "[incremental] reused 2, reparsed 1, evicted 0 (parse cache)\n"},
        {files({"a.py", "b.py"}), "[incremental] reused 2, reparsed 0, evicted 1 (parse cache)\n"},
        {files({"a.py", "b.py", "d.py"}), "[incremental] reused 2, reparsed 1, evicted 0 (parse cache)\n"},
    };
    const std::string file = disk.path(".ai/tarnwick/parse_cache.bin");
    for (const auto& step : steps) {
        std::optional<StoredCacheFile> stored;
        ParseCache cache = load_parse_cache(disk.root, &stored);
        ensure_cache_context(cache, "file://" + disk.root, "");
        ParseCache copied = cache;
        copied.file_bytes.reset();
        testing::internal::CaptureStderr();
        const auto built = build_language_graphs(step.input, repo, "", &cache);
        const auto built_by_copies = build_language_graphs(step.input, repo, "", &copied);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines, step.line + step.line);
        EXPECT_EQ(built.graphs, built_by_copies.graphs) << step.line;
        EXPECT_EQ(holding_count(cache), 0u) << step.line;
        EXPECT_EQ(holding_count(copied), copied.reused) << step.line;
        EXPECT_EQ(cache.entries.size(), step.input.size()) << step.line;
        const bool unchanged = cache.reused > 0 && cache.reparsed == 0 && cache.evicted == 0;
        EXPECT_EQ(cache.file_bytes == nullptr, unchanged || !stored) << step.line;
        EXPECT_EQ(cache_holds_every_parse(cache), !unchanged) << step.line;
        if (unchanged) {
            const auto before = std::filesystem::last_write_time(file);
            ASSERT_TRUE(save_parse_cache(cache, disk.root, stored).ok());
            EXPECT_EQ(std::filesystem::last_write_time(file), before);
            // Even with its file gone, a cache without its parses writes nothing.
            std::filesystem::rename(file, file + ".kept");
            ASSERT_TRUE(save_parse_cache(cache, disk.root, stored).ok());
            EXPECT_FALSE(std::filesystem::exists(file));
            std::filesystem::rename(file + ".kept", file);
            continue;
        }
        const auto bytes = encode_parse_cache(cache);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(*bytes, *encode_parse_cache(copied)) << step.line;
        ASSERT_TRUE(save_parse_cache(cache, disk.root, stored).ok());
        EXPECT_EQ(cache_contents(load_parse_cache(disk.root)), cache_contents(copied)) << step.line;
        // Written whole, the file is what encoding the cache gives.
        if (!std::filesystem::exists(disk.path(".ai/tarnwick/parse_cache.journal"))) {
            std::ifstream saved(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), *bytes) << step.line;
        }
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
                                     RepoId, std::string_view, StopCheckFn) {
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
