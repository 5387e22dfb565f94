#include "engine/build.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

TEST(Build, NotADirectory) {
    TempRepo repo;
    repo.write("file.py", "");
    const std::string file = repo.path("file.py");
    const auto full = generate_full(file);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), "not a directory: " + file);
    const auto incremental = generate_incremental(repo.path("missing"));
    ASSERT_FALSE(incremental.ok());
    EXPECT_EQ(incremental.error(), "not a directory: " + repo.path("missing"));
    EXPECT_FALSE(std::filesystem::exists(repo.path("missing")));
    const std::string with_nul = repo.root + std::string("\0/elsewhere", 10);
    const auto truncated = generate_full(with_nul);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(truncated.error(), "not a directory: " + with_nul);
    const auto many = generate_paths({file});
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error(), "no graphs produced from 1 paths; first error: not a directory: " + file);
}

// A stop check that turns true on its call number `stop_at` (and stays so).
int stop_calls = 0;
int stop_at = 0;
bool stop_on_call() { return ++stop_calls >= stop_at; }

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The build asks before every file and every linking stage; whichever ask
// says stop, the build fails as interrupted and the cache file keeps the
// previous build's bytes.
TEST(Build, StopCheckEndsTheBuildAtEveryAsk) {
    TempRepo repo;
    repo.write("a.py", "def f():\n    pass\n");
    repo.write("b.go", "package b\n");
    repo.write("c.ts", "export function g() {}\n");
    repo.write("package.json", "{\"dependencies\": {\"x\": \"1\"}}\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    const std::string cache_before = file_bytes(parse_cache_path(repo.root));
    repo.write("a.py", "def f():\n    return 1\n");

    stop_calls = 0;
    stop_at = 1 << 30;
    ASSERT_TRUE(generate_full(repo.root, parse_source, stop_on_call).ok());
    const int asks = stop_calls;
    EXPECT_GE(asks, 4 + 3);  // the files, then the linking stages
    for (int k = 1; k <= asks; ++k) {
        stop_calls = 0;
        stop_at = k;
        const auto full = generate_full(repo.root, parse_source, stop_on_call);
        ASSERT_FALSE(full.ok()) << k;
        EXPECT_EQ(full.error(), build_interrupted_text) << k;
        stop_calls = 0;
        const auto incremental = generate_incremental(repo.root, parse_source, stop_on_call);
        ASSERT_FALSE(incremental.ok()) << k;
        EXPECT_EQ(file_bytes(parse_cache_path(repo.root)), cache_before) << k;
        // A cache written for the build while it linked is dropped with it.
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(parse_cache_dir(repo.root))) {
            kept.push_back(entry.path().filename().string());
        }
        const std::string cache_name = std::filesystem::path(parse_cache_path(repo.root)).filename().string();
        EXPECT_EQ(kept, std::vector<std::string>{cache_name}) << k;
        stop_calls = 0;
        EXPECT_FALSE(generate_paths({repo.root}, parse_source, stop_on_call).ok()) << k;
    }
    testing::internal::GetCapturedStderr();
}

// Linking, the resolvers and the post-link pass ask the stop check from
// their loops, so an interrupt is heard inside a long pass: with the same
// files, the asks grow with the work of the passes.
TEST(Build, PassesAskTheStopCheckAsTheyWork) {
    struct Case {
        const char* what;
        void (*write)(const TempRepo& repo, int items);
    };
    const Case cases[] = {
        {"modules glob-importing one prelude",
         [](const TempRepo& repo, int items) {
             repo.write("Cargo.toml", "[package]\nname = \"big\"\n");
             std::string lib = "pub mod prelude;\n";
             for (int m = 0; m < 8; ++m) {
                 lib += "pub mod m" + std::to_string(m) + ";\n";
                 repo.write("src/m" + std::to_string(m) + ".rs", "use crate::prelude::*;\npub fn f() {}\n");
             }
             repo.write("src/lib.rs", lib);
             std::string prelude;
             for (int i = 0; i < items; ++i) prelude += "pub fn p" + std::to_string(i) + "() {}\n";
             repo.write("src/prelude.rs", prelude);
         }},
        {"calls between functions of one file",
         [](const TempRepo& repo, int items) {
             std::string text;
             for (int i = 0; i < items; ++i) {
                 text += "def f" + std::to_string(i) + "():\n    f" + std::to_string((i + 1) % items) + "()\n";
             }
             repo.write("a.py", text);
         }},
    };
    for (const Case& c : cases) {
        int asks[2] = {0, 0};
        const int items[2] = {10, 4000};
        for (int size = 0; size < 2; ++size) {
            TempRepo repo;
            c.write(repo, items[size]);
            stop_calls = 0;
            stop_at = 1 << 30;
            ASSERT_TRUE(generate_full(repo.root, parse_source, stop_on_call).ok()) << c.what;
            asks[size] = stop_calls;
        }
        EXPECT_GT(asks[1] - asks[0], (items[1] - items[0]) / static_cast<int>(stop_poll_items)) << c.what;
    }
}

TEST(Build, EmptyInputs) {
    TempRepo repo;
    const auto none = generate_paths({});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no graphs produced from 0 paths: no file in them gave a node");
    const auto empty_dir = generate_paths({repo.root});
    ASSERT_FALSE(empty_dir.ok());
    EXPECT_EQ(empty_dir.error(), "no graphs produced from 1 paths: no file in them gave a node");
    const auto full = generate_full(repo.root);
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(full->merged.graphs.empty());
    EXPECT_EQ(full->node_count + full->edge_count, 0u);
}

TEST(Build, RepoIdFollowsThePathTextExactly) {
    TempRepo repo;
    repo.write("m.py", "");
    const auto plain = generate_full(repo.root);
    const auto slash = generate_full(repo.root + "/");
    ASSERT_TRUE(plain.ok() && slash.ok());
    EXPECT_EQ(plain->merged.graphs.at(0).repo, repo_id_for_path(repo.root));
    EXPECT_NE(plain->merged.graphs.at(0).nodes.at(0).id, slash->merged.graphs.at(0).nodes.at(0).id);
    EXPECT_EQ(plain->node_count, 1u);
}

TEST(Build, SeveralPathsKeepOrderAndErrors) {
    TempRepo one;
    one.write("a.py", "");
    TempRepo two;
    two.write("b.go", "");
    const auto built = generate_paths({one.root, one.path("missing"), two.root, one.root});
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_EQ(built->merged.graphs.size(), 3u);
    EXPECT_EQ(built->merged.graphs[0].repo, repo_id_for_path(one.root));
    EXPECT_EQ(built->merged.graphs[1].repo, repo_id_for_path(two.root));
    EXPECT_EQ(built->merged.graphs[2], built->merged.graphs[0]);
    EXPECT_EQ(built->errors, (std::vector<std::string>{"not a directory: " + one.path("missing")}));
    EXPECT_EQ(built->node_count, 3u);
}

TEST(Build, IncrementalSavesAndReusesTheCache) {
    TempRepo repo;
    repo.write("a.py", "x = 1\n");
    repo.write("b.py", "y = 2\n");
    testing::internal::CaptureStderr();
    const auto first = generate_incremental(repo.root);
    const auto second = generate_incremental(repo.root);
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(lines,
              "[incremental] reused 0, reparsed 2, evicted 0 (parse cache)\n"
              "[incremental] reused 2, reparsed 0, evicted 0 (parse cache)\n");
    EXPECT_EQ(first->merged, second->merged);
    EXPECT_TRUE(std::filesystem::exists(repo.path(".ai/tarnwick/parse_cache.bin")));
}

// The cache files as they lie: the cache file's inode and the journal's size.
std::pair<ino_t, std::uintmax_t> cache_files_state(const TempRepo& repo) {
    struct stat info {};
    const std::string file = repo.path(".ai/tarnwick/parse_cache.bin");
    const std::string journal = repo.path(".ai/tarnwick/parse_cache.journal");
    return {::stat(file.c_str(), &info) == 0 ? info.st_ino : 0,
            std::filesystem::exists(journal) ? std::filesystem::file_size(journal) : 0};
}

// Builds that change nothing leave the cache files alone; every kind of
// change writes them, and the next build sees the change.
TEST(Build, UnchangedIncrementalBuildWritesNoCache) {
    TempRepo repo;
    repo.write("a.py", "x = 1\n");
    repo.write("b.py", "y = 2\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    const auto written = cache_files_state(repo);
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    EXPECT_EQ(cache_files_state(repo), written);

    repo.write("a.py", "x = 3\n");  // replaced entry
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    const auto after_edit = cache_files_state(repo);
    EXPECT_NE(after_edit, written);
    std::filesystem::remove(repo.path("b.py"));  // evicted entry
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    EXPECT_NE(cache_files_state(repo), after_edit);
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "[incremental] reused 0, reparsed 2, evicted 0 (parse cache)\n"
              "[incremental] reused 2, reparsed 0, evicted 0 (parse cache)\n"
              "[incremental] reused 1, reparsed 1, evicted 0 (parse cache)\n"
              "[incremental] reused 1, reparsed 0, evicted 1 (parse cache)\n"
              "[incremental] reused 1, reparsed 0, evicted 0 (parse cache)\n");
}

// In a repository of many files, a changed, an added and a removed file are
// each the only one parsed again, the change goes to the journal and leaves
// the cache file as it was, and every build's graph is a full build's.
TEST(Build, EachChangeIsParsedAloneAndJournaled) {
    TempRepo repo;
    for (int i = 0; i < 40; ++i) {
        repo.write("m" + std::to_string(i) + ".py", "def f" + std::to_string(i) + "():\n    return " +
                                                        std::to_string(i) + "\n");
    }
    testing::internal::CaptureStderr();
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    const ino_t whole_file = cache_files_state(repo).first;
    const struct {
        std::function<void()> change;
        std::string line;
    } steps[] = {
        {[&] { repo.write("m3.py", "def changed():\n    return 3\n"); },
         "[incremental] reused 39, reparsed 1, evicted 0 (parse cache)\n"},
        {[&] { repo.write("added.py", "def added():\n    return 0\n"); },
         "[incremental] reused 40, reparsed 1, evicted 0 (parse cache)\n"},
        {[&] { std::filesystem::remove(repo.path("m5.py")); },
         "[incremental] reused 40, reparsed 0, evicted 1 (parse cache)\n"},
        {[] {}, "[incremental] reused 40, reparsed 0, evicted 0 (parse cache)\n"},
    };
    std::string expected_lines = "[incremental] reused 0, reparsed 40, evicted 0 (parse cache)\n";
    for (const auto& step : steps) {
        step.change();
        const auto journal_before = cache_files_state(repo).second;
        const auto built = generate_incremental(repo.root);
        const auto full = generate_full(repo.root);
        ASSERT_TRUE(built.ok() && full.ok());
        EXPECT_EQ(built->merged, full->merged) << step.line;
        expected_lines += step.line;
        EXPECT_EQ(cache_files_state(repo).first, whole_file) << step.line;
        EXPECT_EQ(cache_files_state(repo).second > journal_before, step.line.find("reused 40, reparsed 0, evicted 0") ==
                                                                      std::string::npos)
            << step.line;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_lines);
}

// A byte of a parse changed in the cache file, so that it still decodes but
// names a function that is not there, costs that file a parse and leaves
// the graph a full build's.
TEST(Build, ChangedByteInACachedParseCostsItsFileAParse) {
    TempRepo repo;
    for (int i = 0; i < 4; ++i) repo.write("m" + std::to_string(i) + ".py", "def f" + std::to_string(i) + "():\n    return 1\n");
    repo.write("t.py", "def tracked_name():\n    return 2\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(generate_incremental(repo.root).ok());
    const std::string file = repo.path(".ai/tarnwick/parse_cache.bin");
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t name = bytes.find("tracked_name");
    ASSERT_NE(name, std::string::npos);
    bytes[name] = 'x';
    repo.write(".ai/tarnwick/parse_cache.bin", bytes);
    const auto built = generate_incremental(repo.root);
    const auto full = generate_full(repo.root);
    ASSERT_TRUE(built.ok() && full.ok());
    EXPECT_EQ(built->merged, full->merged);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[incremental] reused 0, reparsed 5, evicted 0 (parse cache)\n"
              "[incremental] reused 4, reparsed 1, evicted 0 (parse cache)\n");
}

TEST(Build, FailedCacheSaveIsOnlyWarned) {
    TempRepo repo;
    repo.write("a.py", "");
    repo.write(".ai", "a file where the cache directory belongs");
    testing::internal::CaptureStderr();
    const auto built = generate_incremental(repo.root);
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->node_count, 1u);
    EXPECT_NE(lines.find("\n[incremental] warning: failed to save parse cache: "), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST(Build, ParseFileRunsTheDispatchOnly) {
    const auto parsed = parse_file("x = 1\n", "pkg/m.py", "python", 1);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->nodes.size(), 1u);
    for (const Cell& cell : parsed->nodes[0].cells) EXPECT_NE(cell.kind, cell_type::IMPORTS);
    EXPECT_EQ(parsed->nav.qnames.at(parsed->nodes[0].id), "pkg::m");
    for (const char* language : {"cobol", "proto", "Python", "yaml"}) {
        const auto refused = parse_file("", "m.py", language, 1);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), std::string("unsupported language: ") + language);
    }
    EXPECT_TRUE(parse_file("", "m.js", "js", 1).ok());
    EXPECT_TRUE(parse_file("", "m.tsx", "react", 1).ok());
}

}  // namespace
}  // namespace tarnwick
