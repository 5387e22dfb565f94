#include "store/staleness.h"

#include <gtest/gtest.h>

#include "store/auto_persist.h"
#include "store/sharded_store.h"
#include "store_test_support.h"

namespace tarnwick {
namespace {

using namespace store_test;
using namespace std::chrono_literals;

// A repository with a few files and a store; every time is set explicitly.
struct StaleFixture {
    TempDir tmp;
    fs::path repo = tmp.path / "repo";
    fs::path store = repo / ".ai" / "tarnwick";
    fs::file_time_type manifest_time;

    StaleFixture() {
        fs::create_directories(repo / "src" / "deep");
        write_file(repo / "src" / "a.py", "a");
        write_file(repo / "src" / "deep" / "b.py", "b");
        EXPECT_TRUE(save_sharded(MergedGraph{}, store.string()).ok());
        manifest_time = fs::last_write_time(store / "manifest.json");
        for (const fs::path& p : {repo / "src" / "a.py", repo / "src" / "deep" / "b.py"}) {
            fs::last_write_time(p, manifest_time - 10s);
        }
    }
    bool stale() const { return is_stale(store.string(), repo.string()); }
    void add_file(const fs::path& path, fs::file_time_type when) {
        fs::create_directories(path.parent_path());
        write_file(path, "x");
        fs::last_write_time(path, when);
    }
};

TEST(Staleness, ManifestDecides) {
    StaleFixture f;
    EXPECT_FALSE(f.stale());
    EXPECT_TRUE(is_stale((f.tmp.path / "nowhere").string(), f.repo.string()));

    write_file(f.store / "manifest.json", R"([1, "0.4.18", [], null])");
    fs::last_write_time(f.store / "manifest.json", f.manifest_time);
    EXPECT_TRUE(f.stale());
    write_file(f.store / "manifest.json", "not json");
    fs::last_write_time(f.store / "manifest.json", f.manifest_time);
    EXPECT_TRUE(f.stale());
    // Schema and shards are not examined: only times count.
    write_file(f.store / "manifest.json",
               R"({"schema_version": 99, "engine_version": "0.4.21", "shards": [["a", "missing", "h"]]})");
    fs::last_write_time(f.store / "manifest.json", f.manifest_time);
    EXPECT_FALSE(f.stale());
}

TEST(Staleness, NewerFileAnywhereInTheTree) {
    StaleFixture f;
    fs::last_write_time(f.repo / "src" / "deep" / "b.py", f.manifest_time);  // same time: not newer
    EXPECT_FALSE(f.stale());
    fs::last_write_time(f.repo / "src" / "deep" / "b.py", f.manifest_time + 1s);
    EXPECT_TRUE(f.stale());
}

TEST(Staleness, SkippedDirectoriesAndLinks) {
    for (const char* dir : {".git", ".venv", "target", "__pycache__", "node_modules", ".ai"}) {
        StaleFixture f;
        f.add_file(f.repo / "src" / dir / "inner" / "new.txt", f.manifest_time + 5s);
        EXPECT_FALSE(f.stale()) << dir;
    }
    {
        StaleFixture f;  // the store itself lies in the tree
        f.add_file(f.store / "extra.gmap", f.manifest_time + 5s);
        EXPECT_FALSE(f.stale());
    }
    {
        StaleFixture f;
        f.add_file(f.repo / "Target" / "new.txt", f.manifest_time + 5s);
        EXPECT_TRUE(f.stale());
    }
    {
        StaleFixture f;
        f.add_file(f.tmp.path / "outside" / "new.txt", f.manifest_time + 5s);
        fs::create_symlink(f.tmp.path / "outside" / "new.txt", f.repo / "link.txt");
        fs::create_directory_symlink(f.tmp.path / "outside", f.repo / "linked_dir");
        EXPECT_FALSE(f.stale());
    }
}

TEST(Staleness, MissingRepositoryIsNotStale) {
    StaleFixture f;
    EXPECT_FALSE(is_stale(f.store.string(), (f.tmp.path / "no-such-repo").string()));
}

TEST(Staleness, PathsWithNulAreNotCut) {
    StaleFixture f;
    fs::last_write_time(f.repo / "src" / "a.py", f.manifest_time + 1s);
    // Cut at the NUL, these would name the real store and the real tree.
    EXPECT_TRUE(is_stale(f.store.string() + std::string("\0x", 2), f.repo.string()));
    EXPECT_FALSE(is_stale(f.store.string(), f.repo.string() + std::string("\0x", 2)));
}

TEST(Staleness, UnchangedSaveKeepsTheTreeStale) {
    StaleFixture f;
    fs::last_write_time(f.repo / "src" / "a.py", f.manifest_time + 1s);
    ASSERT_TRUE(f.stale());
    ASSERT_TRUE(save_sharded(MergedGraph{}, f.store.string()).ok());
    EXPECT_EQ(fs::last_write_time(f.store / "manifest.json"), f.manifest_time);
    EXPECT_TRUE(f.stale());
}

TEST(DefaultGmapDir, JoinsWithoutDoublingTheSeparator) {
    EXPECT_EQ(default_gmap_dir("r"), "r/.ai/tarnwick");
    EXPECT_EQ(default_gmap_dir("r/"), "r/.ai/tarnwick");
    EXPECT_EQ(default_gmap_dir("/srv/app"), "/srv/app/.ai/tarnwick");
}

TEST(PersistAfterGenerate, SavesUnlessDisabled) {
    MergedGraph merged;
    merged.graphs = {rich_graph(7)};
    for (const char* value : {"true", "1 ", "0", static_cast<const char*>(nullptr)}) {
        TempDir tmp;
        ScopedEnv env("VESK_NO_PERSIST", value);
        persist_after_generate(merged, tmp.str());
        auto loaded = load_sharded(default_gmap_dir(tmp.str()));
        ASSERT_TRUE(loaded.ok()) << (value ? value : "<unset>");
        EXPECT_EQ(loaded->graphs.size(), 1u);
    }
    TempDir tmp;
    ScopedEnv env("VESK_NO_PERSIST", "1");
    persist_after_generate(merged, tmp.str());
    EXPECT_FALSE(fs::exists(tmp.path / ".ai"));
}

TEST(PersistAfterGenerate, FailureIsOnlyAWarning) {
    TempDir tmp;
    write_file(tmp.path / "file-not-dir", "x");
    const std::string repo = tmp / "file-not-dir";
    ScopedEnv env("VESK_NO_PERSIST", nullptr);
    testing::internal::CaptureStderr();
    persist_after_generate(MergedGraph{}, repo);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[tarnwick-py] warning: failed to persist gmap to " + default_gmap_dir(repo) + ": io: ", 0),
              0u)
        << err;
    EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace tarnwick
