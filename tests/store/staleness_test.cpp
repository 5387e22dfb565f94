#include "store/staleness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/auto_persist.h"
#include "store/sharded_store.h"
#include "store_test_support.h"

namespace tarnwick {
namespace {

using namespace store_test;
using namespace std::chrono_literals;

// A repository with a few files and a store; every time is set explicitly:
// the manifest a minute back, the files and folders ten seconds before it,
// so any change made now is later than the manifest.
struct StaleFixture {
    TempDir tmp;
    fs::path repo = tmp.path / "repo";
    fs::path store;
    fs::file_time_type manifest_time;

    explicit StaleFixture(const fs::path& store_inside = fs::path(".ai") / "tarnwick")
        : store(repo / store_inside) {
        fs::create_directories(repo / "src" / "deep");
        write_file(repo / "src" / "a.py", "a");
        write_file(repo / "src" / "deep" / "b.py", "b");
        EXPECT_TRUE(save_sharded(MergedGraph{}, store.string()).ok());
        manifest_time = fs::file_time_type::clock::now() - 60s;
        fs::last_write_time(store / "manifest.json", manifest_time);
        settle();
    }
    bool stale() const { return is_stale(store.string(), repo.string()); }
    void add_file(const fs::path& path, fs::file_time_type when) {
        fs::create_directories(path.parent_path());
        write_file(path, "x");
        fs::last_write_time(path, when);
    }
    // Every file and folder of the tree (the store's excepted) back to before
    // the manifest, as if laid out before the save.
    void settle() {
        fs::last_write_time(repo, manifest_time - 10s);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(repo)) {
            if (entry.path() != store / "manifest.json" && !entry.is_symlink()) {
                fs::last_write_time(entry.path(), manifest_time - 10s);
            }
        }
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
               R"({"schema_version": 99, "engine_version": "0.4.27", "shards": [["a", "missing", "h"]]})");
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

// A newer file in a folder the build's walk passes over makes no graph
// stale; one in a folder it reads does, whatever the folder is named. The
// files are laid out first and only the first is then made newer, so no
// folder's own time moves.
TEST(Staleness, PassesOverExactlyWhatTheWalkPassesOver) {
    struct Case {
        const char* what;
        const char* gitignore;
        std::vector<std::string> files;
        bool stale;
    };
    const Case cases[] = {
        {"read source", "", {"src/c.py"}, true},
        {"a folder named .ai below the root", "", {"sub/.ai/helper.py"}, true},
        {"the root's .ai beside the store", "", {".ai/x.py"}, true},
        {"the store", "", {".ai/tarnwick/x.py"}, false},
        {"a store's name elsewhere", "", {"sub/.ai/tarnwick/x.py"}, true},
        {".git", "", {"src/.git/inner/new.txt"}, false},
        {"a file named .git", "", {"src/.git"}, false},
        {".svn", "", {"src/.svn/x"}, false},
        {".hg", "", {".hg/x"}, false},
        {".idea", "", {".idea/workspace.xml"}, false},
        {".vscode", "", {".vscode/settings.json"}, false},
        {"target", "", {"src/target/inner/new.txt"}, false},
        {"Target", "", {"src/Target/new.txt"}, true},
        {"dist", "", {"dist/app.js"}, false},
        {"__pycache__", "", {"src/__pycache__/a.pyc"}, false},
        {"node_modules", "", {"node_modules/dep/index.js"}, false},
        {".venv", "", {"src/.venv/lib/x.py"}, false},
        {"vendor", "", {"pkg/vendor/x.go"}, false},
        {"ignored by name", "generated/\n", {"src/generated/x.py"}, false},
        {"not ignored", "", {"src/generated/x.py"}, true},
        {"ignored by path", "/src/deep\n", {"src/deep/b.py"}, false},
        {"the same name elsewhere", "/src/deep\n", {"lib/src/deep/b.py"}, true},
        {"ignored past a Latin-1 comment", "# caf\xe9\ngenerated/\n", {"src/generated/x.py"}, false},
        {"ignored .ai below the root", ".ai/\n", {"sub/.ai/helper.py"}, false},
        {"bundle folder", "", {"assets/a.0123abcd.js", "assets/b.89abcdef.css", "assets/c.ABCDEF12.map"}, false},
        {"almost a bundle folder", "", {"almost/a.0123abc.js", "almost/b.89abcdef.css", "almost/c.ABCDEF12.map"},
         true},
    };
    for (const Case& c : cases) {
        StaleFixture f;
        if (*c.gitignore != '\0') write_file(f.repo / ".gitignore", c.gitignore);
        for (const std::string& file : c.files) {
            fs::create_directories((f.repo / file).parent_path());
            write_file(f.repo / file, "x");
        }
        f.settle();
        ASSERT_FALSE(f.stale()) << c.what;
        fs::last_write_time(f.repo / c.files.front(), f.manifest_time + 5s);
        EXPECT_EQ(f.stale(), c.stale) << c.what;
    }
}

TEST(Staleness, LinksAreNotFollowed) {
    StaleFixture f;
    f.add_file(f.tmp.path / "outside" / "new.txt", f.manifest_time + 5s);
    fs::create_symlink(f.tmp.path / "outside" / "new.txt", f.repo / "link.txt");
    fs::create_directory_symlink(f.tmp.path / "outside", f.repo / "linked_dir");
    f.settle();
    EXPECT_FALSE(f.stale());
}

// Whether the walk passes over the root's .ai follows what it holds, so
// its entries coming and going count, though it is not entered.
TEST(Staleness, TheEnginesFolderCountsByItsEntries) {
    struct Case {
        const char* what;
        const char* gitignore;
        bool notes_before;  // .ai/notes.md laid out before the save
        bool stale;         // after notes.md is added (or removed), with its old time
    };
    const Case cases[] = {
        {"added, .ai/ ignored", ".ai/\n", false, true},
        {"removed, .ai/ ignored", ".ai/\n", true, true},
        {"added", "", false, true},
        {"removed", "", true, true},
    };
    for (const Case& c : cases) {
        StaleFixture f;
        if (*c.gitignore != '\0') write_file(f.repo / ".gitignore", c.gitignore);
        const fs::path notes = f.repo / ".ai" / "notes.md";
        if (c.notes_before) write_file(notes, "# Notes\n");
        f.settle();
        ASSERT_FALSE(f.stale()) << c.what;
        if (c.notes_before) {
            fs::remove(notes);
        } else {
            write_file(notes, "# Notes\n");
            fs::last_write_time(notes, f.manifest_time - 10s);
        }
        EXPECT_EQ(f.stale(), c.stale) << c.what;
    }
}

// Changes that leave every file's own time as it was show only in the time of
// the folder that holds the entry.
TEST(Staleness, FolderChangesAnywhereInTheTree) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& repo, fs::file_time_type old_time);
        bool stale;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&, fs::file_time_type) {}, false},
        {"file deleted", [](const fs::path& r, fs::file_time_type) { fs::remove(r / "src" / "deep" / "b.py"); },
         true},
        {"file renamed (mv)",
         [](const fs::path& r, fs::file_time_type) { fs::rename(r / "src" / "a.py", r / "src" / "c.py"); }, true},
        {"file moved to another folder",
         [](const fs::path& r, fs::file_time_type) { fs::rename(r / "src" / "deep" / "b.py", r / "b.py"); }, true},
        {"file added with its old time (cp -p)",
         [](const fs::path& r, fs::file_time_type old_time) {
             fs::copy_file(r / "src" / "a.py", r / "src" / "deep" / "a.py");
             fs::last_write_time(r / "src" / "deep" / "a.py", old_time);
         },
         true},
        {"folder removed", [](const fs::path& r, fs::file_time_type) { fs::remove_all(r / "src" / "deep"); }, true},
        {"top folder removed", [](const fs::path& r, fs::file_time_type) { fs::remove_all(r / "src"); }, true},
        {"empty folder added", [](const fs::path& r, fs::file_time_type) { fs::create_directory(r / "src" / "new"); },
         true},
        {"entry added in the store",
         [](const fs::path& r, fs::file_time_type) { write_file(r / ".ai" / "tarnwick" / "other.txt", "x"); },
         false},
        {"entry added beside the store",
         [](const fs::path& r, fs::file_time_type) { write_file(r / ".ai" / "other.txt", "x"); }, true},
    };
    for (const Case& c : cases) {
        StaleFixture f;
        c.change(f.repo, f.manifest_time - 10s);
        EXPECT_EQ(f.stale(), c.stale) << c.what;
    }
}

TEST(Staleness, TheStoresOwnFolderDoesNotCount) {
    StaleFixture f("graph");  // a store in an ordinary folder of the tree
    EXPECT_FALSE(f.stale());
    write_file(f.store / "extra.gmap", "x");
    EXPECT_FALSE(f.stale());
    // Under another name it is the same folder.
    fs::create_directory_symlink(f.store, f.tmp.path / "alias");
    EXPECT_FALSE(is_stale((f.tmp.path / "alias").string(), f.repo.string()));
    f.add_file(f.repo / "graph2" / "x.py", f.manifest_time - 10s);  // a folder beside it does count
    EXPECT_TRUE(f.stale());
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

// A save given the time its build began reading the tree dates the manifest
// then, whether it wrote the store or found it current: the tree as it was
// then is fresh, and a change made after that time counts even when made
// before the save.
TEST(Staleness, DatedSaveIsFreshForTheTreeItWasBuiltFrom) {
    const struct {
        const char* name;
        MergedGraph graph;  // the store holds MergedGraph{}
        bool change_after_start;
        bool stale;
    } cases[] = {
        {"store current", MergedGraph{}, false, false},
        {"store written", MergedGraph{{rich_graph(7)}, {}}, false, false},
        {"store current, changed while building", MergedGraph{}, true, true},
        {"store written, changed while building", MergedGraph{{rich_graph(7)}, {}}, true, true},
    };
    for (const auto& c : cases) {
        StaleFixture f;
        fs::last_write_time(f.repo / "src" / "a.py", f.manifest_time + 1s);  // touched
        ASSERT_TRUE(f.stale()) << c.name;
        auto store = open_directory(f.store.string());
        ASSERT_TRUE(store.ok());
        const auto started = file_clock_now(*store);
        ASSERT_TRUE(started.ok()) << c.name;
        if (c.change_after_start) {
            // Dated past the start explicitly: within one tick of the file
            // system's clock a change made now may bear the start's time.
            const fs::path changed = f.repo / "src" / "deep" / "b.py";
            write_file(changed, "changed");
            const struct timespec times[2] = {{0, UTIME_OMIT}, {started->seconds + 1, started->nanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
        }
        ASSERT_TRUE(save_sharded_in(c.graph, *store, nullptr, nullptr, *started).ok()) << c.name;
        EXPECT_EQ(f.stale(), c.stale) << c.name;
    }
}

// A manifest with another name besides (a hard link to a file elsewhere) is
// no file of the store's making: its time is left alone.
TEST(Staleness, DatedSaveLeavesALinkedManifestsTime) {
    StaleFixture f;
    fs::create_hard_link(f.store / "manifest.json", f.tmp.path / "elsewhere.json");
    fs::last_write_time(f.repo / "src" / "a.py", f.manifest_time + 1s);
    auto store = open_directory(f.store.string());
    ASSERT_TRUE(store.ok());
    const auto started = file_clock_now(*store);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(save_sharded_in(MergedGraph{}, *store, nullptr, nullptr, *started).ok());
    EXPECT_EQ(fs::last_write_time(f.tmp.path / "elsewhere.json"), f.manifest_time);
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
