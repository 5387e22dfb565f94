#include "store/sharded_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "store/shard_reader.h"
#include "store/store_files.h"
#include "store_test_support.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using namespace store_test;

MergedGraph two_repo_graph() {
    MergedGraph merged;
    merged.graphs = {rich_graph(42), rich_graph(42)};
    merged.graphs[1].nodes.pop_back();
    merged.cross_edges = {{100, 200, edge_category::HTTP_CALLS, Confidence::Medium}};
    return merged;
}

// The same with one node fewer and one more cross edge: a save of it over
// the other changes two shards and the manifest.
MergedGraph two_repo_graph_changed() {
    MergedGraph merged = two_repo_graph();
    merged.graphs[0].nodes.pop_back();
    merged.cross_edges.push_back({300, 400, edge_category::HTTP_CALLS, Confidence::Weak});
    return merged;
}

MergedGraph one_repo_graph() {
    MergedGraph merged;
    merged.graphs = {rich_graph(42)};
    return merged;
}

std::string save_line(const MergedGraph& merged, const std::string& dir) {
    ScopedEnv verbose("VESK_STORE_VERBOSE", "1");
    testing::internal::CaptureStderr();
    auto saved = save_sharded(merged, dir);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : store_error_text(saved.error()));
    return line;
}

std::string line_for(int skipped, int written, const char* status) {
    return "[store] write_sharded: " + std::to_string(skipped) + " shards skipped (unchanged), " +
           std::to_string(written) + " written, manifest " + status + "\n";
}

std::string load_error(const std::string& dir) {
    auto loaded = load_sharded(dir);
    return loaded.ok() ? "<loaded>" : store_error_text(loaded.error());
}

MergedGraph without_properties(MergedGraph merged) {
    for (RepoGraph& g : merged.graphs) g.properties.clear();
    return merged;
}

TEST(ShardNames, SingleAndIndexedNames) {
    MergedGraph merged;
    EXPECT_TRUE(shard_names(merged).empty());
    merged.graphs.resize(1);
    merged.graphs[0].repo = 42;
    EXPECT_EQ(shard_names(merged), std::vector<std::string>{"repo-42"});
    merged.graphs.resize(101);
    for (RepoGraph& g : merged.graphs) g.repo = 42;
    const auto names = shard_names(merged);
    EXPECT_EQ(names[0], "repo-42-00");
    EXPECT_EQ(names[1], "repo-42-01");
    EXPECT_EQ(names[100], "repo-42-100");
}

TEST(ShardedStore, SaveThenLoadGivesTheSameGraph) {
    TempDir tmp;
    MergedGraph merged = two_repo_graph();
    merged.graphs[0].properties = {100, 200};
    auto manifest = save_sharded(merged, tmp.str());
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest->shards.size(), 2u);
    ASSERT_TRUE(manifest->cross.has_value());
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_EQ(*loaded, without_properties(merged));
    // The manifest on disk is what the save returned.
    EXPECT_EQ(read_file(tmp / "manifest.json"), *manifest_to_json(*manifest));
}

TEST(ShardedStore, EmptyManifestLoadsAnEmptyGraph) {
    TempDir tmp;
    ASSERT_TRUE(save_sharded(MergedGraph{}, tmp.str()).ok());
    EXPECT_EQ(read_file(tmp / "manifest.json"),
              "{\n  \"schema_version\": 1,\n  \"engine_version\": \"0.4.27\",\n  \"shards\": []\n}");
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, MergedGraph{});
}

TEST(ShardedStore, CrossEntryGivesOnlyTheCrossEdges) {
    TempDir tmp;
    // A cross shard file holding nodes too: only its edges are taken.
    GraphShard shard = graph_to_shard(rich_graph(5));
    const std::string bytes = *encode_shard(shard);
    write_file(tmp / "c.gmap", bytes);
    write_file(tmp / "manifest.json", R"({"schema_version":1,"engine_version":"x","shards":[],
        "cross":{"name":"anything","path":"c.gmap","content_hash":")" + shard_content_hash(bytes) + "\"}}");
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_TRUE(loaded->graphs.empty());
    EXPECT_EQ(loaded->cross_edges, shard.edges);
}

TEST(ShardedStore, RepeatedSaveWritesNothing) {
    TempDir tmp;
    const MergedGraph merged = two_repo_graph();
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(0, 3, "rewritten"));
    const auto before = fs::last_write_time(tmp / "manifest.json");
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(3, 0, "unchanged"));
    EXPECT_EQ(fs::last_write_time(tmp / "manifest.json"), before);

    // A deleted shard is written again; the manifest text is the same.
    fs::remove(tmp / "repo-42-01.gmap");
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(2, 1, "unchanged"));
    EXPECT_TRUE(fs::exists(tmp / "repo-42-01.gmap"));
}

TEST(ShardedStore, DamagedOrReplacedShardIsRewrittenNotSkipped) {
    TempDir tmp;
    const MergedGraph merged = two_repo_graph();
    ASSERT_TRUE(save_sharded(merged, tmp.str()).ok());
    const std::string good = read_file(tmp / "repo-42-00.gmap");

    // Same length, one byte changed: the old manifest still lists the hash.
    std::string damaged = good;
    damaged[0] = static_cast<char>(damaged[0] ^ 1);
    write_file(tmp / "repo-42-00.gmap", damaged);
    // A link to a file with the right bytes is not the file itself.
    fs::rename(tmp / "cross_stack.gmap", tmp / "cross_copy");
    fs::create_symlink(tmp / "cross_copy", tmp / "cross_stack.gmap");
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(1, 2, "unchanged"));
    EXPECT_EQ(read_file(tmp / "repo-42-00.gmap"), good);
    EXPECT_FALSE(fs::is_symlink(tmp / "cross_stack.gmap"));
    EXPECT_TRUE(load_sharded(tmp.str()).ok());
}

TEST(ShardedStore, GraphCountChangesKeepOldFiles) {
    TempDir tmp;
    ASSERT_TRUE(save_sharded(two_repo_graph(), tmp.str()).ok());
    const std::string manifest_path = tmp / "manifest.json";
    // One graph, no cross edges: one repo-42.gmap, no cross key, old files stay.
    ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
    EXPECT_TRUE(fs::exists(tmp / "repo-42.gmap"));
    EXPECT_TRUE(fs::exists(tmp / "cross_stack.gmap"));
    EXPECT_TRUE(fs::exists(tmp / "repo-42-00.gmap"));
    EXPECT_EQ(read_file(manifest_path).find("cross"), std::string::npos);
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded, one_repo_graph());
}

TEST(ShardedStore, DirectoryIsCreatedWithParentsButNotOverAFile) {
    TempDir tmp;
    const std::string nested = tmp / "a/b/c/";
    ASSERT_TRUE(save_sharded(one_repo_graph(), nested).ok());
    EXPECT_TRUE(fs::exists(fs::path(nested) / "repo-42.gmap"));

    write_file(tmp / "plain", "x");
    auto saved = save_sharded(one_repo_graph(), tmp / "plain");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(std::holds_alternative<StoreIoError>(saved.error()));
}

TEST(ShardedStore, CorruptManifestMakesEverythingWritten) {
    TempDir tmp;
    const MergedGraph merged = two_repo_graph();
    ASSERT_TRUE(save_sharded(merged, tmp.str()).ok());
    write_file(tmp / "manifest.json", "{ not json");
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(0, 3, "rewritten"));
    EXPECT_TRUE(load_sharded(tmp.str()).ok());
}

TEST(ShardedStore, OnlyTheExactValueOneIsVerbose) {
    TempDir tmp;
    for (const char* value : {"true", "01", "1 ", "", static_cast<const char*>(nullptr)}) {
        ScopedEnv verbose("VESK_STORE_VERBOSE", value);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << (value ? value : "<unset>");
    }
}

// A file that cannot be moved into place keeps the save unfinished: its new
// files and marker stay, the manifest is not replaced, and the save is
// finished once the obstacle is gone.
TEST(ShardedStore, RenameFailureLeavesTheSaveToFinish) {
    TempDir tmp;
    fs::create_directories(tmp.path / "repo-42.gmap" / "occupied");
    auto saved = save_sharded(one_repo_graph(), tmp.str());
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(std::holds_alternative<StoreIoError>(saved.error()));
    EXPECT_TRUE(fs::is_regular_file(tmp / "repo-42.gmap.new"));
    EXPECT_EQ(read_file(tmp / "save-complete"), "repo-42.gmap\nmanifest.json\n");
    EXPECT_FALSE(fs::exists(tmp / "manifest.json"));
    EXPECT_NE(load_error(tmp.str()), "<loaded>");
    fs::remove_all(tmp.path / "repo-42.gmap");
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_EQ(*loaded, without_properties(one_repo_graph()));
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"manifest.json", "repo-42.gmap"}));
}

// When the moves that finish an interrupted save fail (here a directory
// stands where the first file goes; a read-only file system refuses them
// all), the load takes the manifest in place: the old graph, untouched.
TEST(ShardedStore, SaveThatCannotBeFinishedLoadsTheManifestInPlace) {
    TempDir tmp;
    ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
    fs::create_directories(tmp.path / "repo-7.gmap" / "occupied");
    write_file(tmp / "repo-7.gmap.new", "x");
    write_file(tmp / "manifest.json.new", "not the manifest");
    write_file(tmp / "save-complete", "repo-7.gmap\nmanifest.json\n");
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_EQ(*loaded, without_properties(one_repo_graph()));
    EXPECT_EQ(read_file(tmp / "manifest.json.new"), "not the manifest");
    EXPECT_TRUE(fs::exists(tmp / "save-complete"));
    // A save still refuses to go on over a store it cannot finish.
    EXPECT_FALSE(save_sharded(one_repo_graph(), tmp.str()).ok());
}

// A save removes the stale temporaries of the store's own files only: the
// store directory a caller names may hold other files, theirs included.
TEST(ShardedStore, SaveRemovesOnlyItsOwnStaleTemporaries) {
    TempDir tmp;
    const pid_t child = testing_support::ended_process_id();
    ASSERT_GT(child, 0);
    const std::string dead = ".tmp." + std::to_string(child) + "-0123456789abcdef";
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"manifest.json" + dead, true},
        {"manifest.json.new" + dead, true},
        {"save-complete" + dead, true},
        {"repo-42.gmap" + dead, true},
        {"repo-42-07.gmap.new" + dead, true},
        {"cross_stack.gmap" + dead, true},
        {"notes" + dead, false},
        {"notes.gmap" + dead, false},
        {"repo-x.gmap" + dead, false},
        {"repo-42-.gmap" + dead, false},
        {"manifest.json.old" + dead, false},
    };
    for (const Case& c : cases) write_file(tmp / c.name, "x");
    ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(tmp / c.name), c.removed) << c.name;
}

// Ends a save after step `stop_at_step`, as a kill would: nothing of the save
// runs after it.
struct SaveKilled {};
int stop_at_step = 0;
int last_step = 0;
bool stop_at(int step) {
    last_step = step;
    if (step == stop_at_step) throw SaveKilled{};
    return true;
}

// However far a save got, the store loads as the old graph or the new one,
// and the next save completes it.
TEST(ShardedStore, SaveStoppedAtEveryStepLoadsOldOrNew) {
    const MergedGraph old_graph = two_repo_graph();
    const MergedGraph new_graph = two_repo_graph_changed();
    const MergedGraph old_loaded = without_properties(old_graph);
    const MergedGraph new_loaded = without_properties(new_graph);

    stop_at_step = 0;
    {
        TempDir tmp;
        ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());
        ASSERT_TRUE(save_sharded(new_graph, tmp.str(), stop_at).ok());
    }
    const int steps = last_step;
    // Two changed shards and the manifest staged, the marker, each shard kept
    // aside and moved, the manifest moved, the kept shards removed, the
    // marker removed.
    EXPECT_EQ(steps, 11);
    std::set<bool> outcomes;
    for (int k = 1; k <= steps; ++k) {
        TempDir tmp;
        ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());
        stop_at_step = k;
        EXPECT_THROW(save_sharded(new_graph, tmp.str(), stop_at), SaveKilled) << k;
        stop_at_step = 0;
        auto loaded = load_sharded(tmp.str());
        ASSERT_TRUE(loaded.ok()) << k << ": " << store_error_text(loaded.error());
        EXPECT_TRUE(*loaded == old_loaded || *loaded == new_loaded) << k;
        outcomes.insert(*loaded == new_loaded);
        // Loading again, and saving again, end in one clean store.
        EXPECT_EQ(*load_sharded(tmp.str()), *loaded) << k;
        ASSERT_TRUE(save_sharded(new_graph, tmp.str()).ok()) << k;
        EXPECT_EQ(*load_sharded(tmp.str()), new_loaded) << k;
        EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"cross_stack.gmap", "manifest.json",
                                                               "repo-42-00.gmap", "repo-42-01.gmap"}))
            << k;
    }
    EXPECT_EQ(outcomes, (std::set<bool>{false, true}));
}

// Sets or clears the immutable flag of a file, as `chattr +i` does: no
// rename may then replace it, root's included (EPERM). False where the
// file system or the process cannot (no CAP_LINUX_IMMUTABLE).
bool set_immutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Every file of a store directory with its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names_in(dir)) files[name] = read_file(dir / name);
    return files;
}

// Fails a save after step `fail_after_step`, as the system refusing its next
// step would.
int fail_after_step = 0;
bool fail_at(int step) {
    last_step = step;
    return step != fail_after_step;
}

// A save the system refuses at any step (a file write, a rename, the
// manifest's move, a flush) leaves a store that loads as the old graph or
// the new one. Refused before its marker, the store is the old one file for
// file. Refused after it, the save is the store's to finish: while the
// manifest cannot be replaced (immutable here) the load takes the manifest
// in place and finds each shard the save moved already in the copy it kept
// aside; once it can, the load finishes the save.
TEST(ShardedStore, SaveRefusedAtEveryStepLoadsOldOrNew) {
    const MergedGraph old_graph = two_repo_graph();
    const MergedGraph new_graph = two_repo_graph_changed();
    const MergedGraph old_loaded = without_properties(old_graph);
    const MergedGraph new_loaded = without_properties(new_graph);
    {
        TempDir probe;
        ASSERT_TRUE(save_sharded(old_graph, probe.str()).ok());
        if (!set_immutable(probe / "manifest.json", true)) GTEST_SKIP() << "cannot make a file immutable here";
        set_immutable(probe / "manifest.json", false);
    }
    const std::vector<std::string> clean = {"cross_stack.gmap", "manifest.json", "repo-42-00.gmap",
                                            "repo-42-01.gmap"};
    // Steps 1-3 stage, 4 writes the marker, 5-8 keep aside and move the two
    // shards, 9 moves the manifest, 10 removes the kept shards, 11 the marker.
    constexpr int marker_step = 4;
    constexpr int manifest_step = 9;
    for (int k = 1; k <= 11; ++k) {
        TempDir tmp;
        ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());
        const auto before = files_in(tmp.path);
        fail_after_step = k;
        auto saved = save_sharded(new_graph, tmp.str(), fail_at);
        fail_after_step = 0;
        ASSERT_FALSE(saved.ok()) << k;
        const auto* io = std::get_if<StoreIoError>(&saved.error());
        ASSERT_NE(io, nullptr) << k;
        EXPECT_EQ(io->after_marker, k >= marker_step) << k;
        if (k < marker_step) { EXPECT_EQ(files_in(tmp.path), before) << k; }
        ASSERT_TRUE(set_immutable(tmp / "manifest.json", true)) << k;
        auto held = load_sharded(tmp.str());
        set_immutable(tmp / "manifest.json", false);
        ASSERT_TRUE(held.ok()) << k << ": " << store_error_text(held.error());
        EXPECT_EQ(*held, k >= manifest_step ? new_loaded : old_loaded) << k;
        auto finished = load_sharded(tmp.str());
        ASSERT_TRUE(finished.ok()) << k << ": " << store_error_text(finished.error());
        EXPECT_EQ(*finished, k >= marker_step ? new_loaded : old_loaded) << k;
        if (k >= marker_step) { EXPECT_EQ(names_in(tmp.path), clean) << k; }
        ASSERT_TRUE(save_sharded(new_graph, tmp.str()).ok()) << k;
        EXPECT_EQ(*load_sharded(tmp.str()), new_loaded) << k;
        EXPECT_EQ(names_in(tmp.path), clean) << k;
    }
}

// A manifest the system will not let be replaced (EPERM): the save fails
// after its marker, names the manifest, and the store loads as the old
// graph until the manifest can be replaced, then as the new one.
TEST(ShardedStore, ImmutableManifestLeavesTheOldGraphUntilItCanMove) {
    TempDir tmp;
    const MergedGraph old_graph = two_repo_graph();
    MergedGraph new_graph = two_repo_graph();
    new_graph.graphs[0].nodes.pop_back();
    new_graph.graphs[1].nodes.pop_back();
    ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());
    if (!set_immutable(tmp / "manifest.json", true)) GTEST_SKIP() << "cannot make a file immutable here";
    auto saved = save_sharded(new_graph, tmp.str());
    auto held = load_sharded(tmp.str());
    auto saved_again = save_sharded(new_graph, tmp.str());
    set_immutable(tmp / "manifest.json", false);
    ASSERT_FALSE(saved.ok());
    const auto* io = std::get_if<StoreIoError>(&saved.error());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error_number, EPERM);
    EXPECT_EQ(io->path, tmp / "manifest.json");
    EXPECT_TRUE(io->after_marker);
    ASSERT_TRUE(held.ok()) << store_error_text(held.error());
    EXPECT_EQ(*held, without_properties(old_graph));
    EXPECT_FALSE(saved_again.ok());
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_EQ(*loaded, without_properties(new_graph));
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"cross_stack.gmap", "manifest.json",
                                                           "repo-42-00.gmap", "repo-42-01.gmap"}));
}

// The marker may name only plain file names of the store.
TEST(ShardedStore, MarkerNamingOtherPathsIsRefused) {
    TempDir tmp;
    ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
    TempDir outside;
    write_file(outside / "victim.new", "x");
    write_file(tmp / "save-complete", "repo-42.gmap\n../" + fs::path(outside.str()).filename().string() + "/victim\n");
    EXPECT_EQ(load_error(tmp.str()).rfind("io: " + (tmp / "save-complete") + ": names `../", 0), 0u)
        << load_error(tmp.str());
    EXPECT_EQ(read_file(outside / "victim.new"), "x");
    EXPECT_FALSE(fs::exists(outside / "victim"));
}

// Finishing an interrupted save moves only the store's own files. A marker
// naming anything else (a file of the user's beside the store, the marker
// or a temporary itself, a path leading out) is refused by the load and by
// the next save, and nothing of it is moved.
TEST(ShardedStore, MarkerMovesOnlyTheStoresOwnFiles) {
    struct Case {
        std::string named;
        bool moved;
    };
    const std::vector<Case> cases = {
        {"notes.txt", false},
        {"notes.gmap", false},
        {"repo-x.gmap", false},
        {"repo-42-.gmap", false},
        {"repo-42.gmap.new", false},
        {"manifest.json.new", false},
        {"save-complete", false},
        {"save.lock", false},
        {"../outside/notes.txt", false},
        {"", false},
        {"repo-9.gmap", true},
        {"repo-42-07.gmap", true},
        {"cross_stack.gmap", true},
        {"manifest.json", true},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        const fs::path store = tmp.path / "store";
        ASSERT_TRUE(save_sharded(one_repo_graph(), store.string()).ok());
        fs::create_directories(tmp.path / "outside");
        const std::string manifest = read_file(store / "manifest.json");
        // What the marker's file holds now, and what its ".new" holds: for
        // the manifest the same text, so that the store loads either way.
        const std::string before = c.named == "manifest.json" ? manifest : "the user's file";
        const std::string staged = c.named == "manifest.json" ? manifest : "staged over it";
        if (!c.named.empty() && c.named != "manifest.json" && c.named != "save-complete") {
            write_file(store / c.named, before);
        }
        write_file(store / (c.named + ".new"), staged);
        write_file(store / "save-complete", c.named + "\n");
        const std::string loaded = load_error(store.string());
        if (c.moved) {
            EXPECT_EQ(loaded, "<loaded>") << c.named;
            EXPECT_EQ(read_file(store / c.named), staged) << c.named;
            EXPECT_FALSE(fs::exists(store / "save-complete")) << c.named;
            continue;
        }
        const std::string refusal =
            "io: " + (store / "save-complete").string() + ": names `" + c.named + "`, not a file of the store";
        EXPECT_EQ(loaded, refusal) << c.named;
        auto saved = save_sharded(one_repo_graph(), store.string());
        ASSERT_FALSE(saved.ok()) << c.named;
        EXPECT_EQ(store_error_text(saved.error()), refusal) << c.named;
        if (!c.named.empty() && c.named != "save-complete") {
            EXPECT_EQ(read_file(store / c.named), before) << c.named;
        }
        EXPECT_EQ(read_file(store / (c.named + ".new")), staged) << c.named;
        EXPECT_EQ(read_file(store / "manifest.json"), manifest) << c.named;
    }
}

// Two saves of one store take turns: a second save waits while the first,
// stopped after its first staged file, holds the store; a load meanwhile
// neither waits nor sees the staged file. Each save's steps then run
// together, and the store ends as the later save left it.
struct TurnLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> steps;  // 'A' or 'B', one per step, in the order taken
    bool a_holds = false;
    bool a_may_go_on = false;
};
TurnLog* turn_log = nullptr;

void log_step(char save) {
    const std::lock_guard<std::mutex> held(turn_log->mutex);
    turn_log->steps.push_back(save);
}

bool step_of_a(int step) {
    log_step('A');
    if (step != 1) return true;
    std::unique_lock<std::mutex> held(turn_log->mutex);
    turn_log->a_holds = true;
    turn_log->changed.notify_all();
    turn_log->changed.wait(held, [] { return turn_log->a_may_go_on; });
    return true;
}

bool step_of_b(int) {
    log_step('B');
    return true;
}

TEST(ShardedStore, ConcurrentSavesTakeTurns) {
    TempDir tmp;
    const MergedGraph old_graph = one_repo_graph();
    MergedGraph graph_a = one_repo_graph();
    graph_a.graphs[0].nodes.pop_back();
    MergedGraph graph_b = one_repo_graph();
    graph_b.cross_edges.push_back({300, 400, edge_category::HTTP_CALLS, Confidence::Weak});
    ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());

    TurnLog log;
    turn_log = &log;
    std::thread a([&] { EXPECT_TRUE(save_sharded(graph_a, tmp.str(), step_of_a).ok()); });
    {
        std::unique_lock<std::mutex> held(log.mutex);
        log.changed.wait(held, [&] { return log.a_holds; });
    }
    EXPECT_EQ(*load_sharded(tmp.str()), without_properties(old_graph));
    std::thread b([&] { EXPECT_TRUE(save_sharded(graph_b, tmp.str(), step_of_b).ok()); });
    // Time enough for the second save to run through, were it not waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        const std::lock_guard<std::mutex> held(log.mutex);
        EXPECT_EQ(std::count(log.steps.begin(), log.steps.end(), 'B'), 0);
        log.a_may_go_on = true;
        log.changed.notify_all();
    }
    a.join();
    b.join();
    turn_log = nullptr;

    const auto first_b = std::find(log.steps.begin(), log.steps.end(), 'B');
    EXPECT_EQ(std::count(first_b, log.steps.end(), 'A'), 0) << std::string(log.steps.begin(), log.steps.end());
    EXPECT_NE(first_b, log.steps.end());
    EXPECT_EQ(*load_sharded(tmp.str()), without_properties(graph_b));
    // The lock file goes with the save that held it last.
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"cross_stack.gmap", "manifest.json", "repo-42.gmap"}));
}

TEST(ShardedStore, PlantedTemporaryLinkDoesNotRedirectTheWrite) {
    TempDir tmp;
    write_file(tmp / "victim", "keep me");
    fs::create_symlink(tmp / "victim", tmp / "repo-42.gmap.tmp");
    fs::create_symlink(tmp / "victim", tmp / "manifest.json.tmp");
    ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
    EXPECT_EQ(read_file(tmp / "victim"), "keep me");
    EXPECT_TRUE(load_sharded(tmp.str()).ok());
}

TEST(ShardedStore, UnencodableGraphWritesNoFile) {
    TempDir tmp;
    MergedGraph merged = one_repo_graph();
    merged.graphs[0].nav.qnames[1] = "bad \xC0\xAF";
    auto saved = save_sharded(merged, tmp / "store");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(store_error_text(saved.error()), archive_error_text);
    EXPECT_TRUE(fs::is_empty(tmp / "store"));
}

// A save refused at a later shard leaves no staged file of an earlier one:
// the store stays the old one, file for file.
TEST(ShardedStore, RefusedSaveLeavesTheOldStoreAsItWas) {
    TempDir tmp;
    const MergedGraph old_graph = two_repo_graph();
    ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());
    const std::vector<std::string> old_names = names_in(tmp.path);
    const std::string old_first = read_file(tmp / "repo-42-00.gmap");
    MergedGraph merged = two_repo_graph();
    merged.graphs[0].nodes.pop_back();  // staged before the refusal
    merged.graphs[1].nav.qnames[200] = "bad \xC0\xAF";
    auto saved = save_sharded(merged, tmp.str());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(store_error_text(saved.error()), archive_error_text);
    EXPECT_EQ(names_in(tmp.path), old_names);
    EXPECT_EQ(read_file(tmp / "repo-42-00.gmap"), old_first);
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_EQ(*loaded, without_properties(old_graph));
}

// A save asks the stop check before each piece of its work until its
// marker: whichever ask says stop, the save fails as stopped and the store
// is the old one, file for file. A save of the graph the store holds
// already writes nothing and takes no lock (a directory under the lock's
// name would fail any save that takes it).
int save_asks = 0;
int stop_save_at = 0;
bool stop_save_on_ask() { return ++save_asks >= stop_save_at; }

TEST(ShardedStore, StoppedSaveLeavesTheOldStore) {
    TempDir tmp;
    const MergedGraph old_graph = two_repo_graph();
    ASSERT_TRUE(save_sharded(old_graph, tmp.str()).ok());
    const std::vector<std::string> old_names = names_in(tmp.path);
    MergedGraph merged = two_repo_graph();
    merged.graphs[0].nodes.pop_back();
    merged.graphs[1].nodes.pop_back();
    {
        TempDir scratch;
        save_asks = 0;
        stop_save_at = 1 << 30;
        ASSERT_TRUE(save_sharded(old_graph, scratch.str()).ok());
        save_asks = 0;
        ASSERT_TRUE(save_sharded(merged, scratch.str(), nullptr, stop_save_on_ask).ok());
    }
    const int asks = save_asks;
    EXPECT_GE(asks, 3);
    for (int k = 1; k <= asks; ++k) {
        save_asks = 0;
        stop_save_at = k;
        auto saved = save_sharded(merged, tmp.str(), nullptr, stop_save_on_ask);
        ASSERT_FALSE(saved.ok()) << k;
        EXPECT_EQ(store_error_text(saved.error()), "io: " + tmp.str() + ": " + std::string(store_stopped_text)) << k;
        EXPECT_EQ(names_in(tmp.path), old_names) << k;
        auto loaded = load_sharded(tmp.str());
        ASSERT_TRUE(loaded.ok()) << k;
        EXPECT_EQ(*loaded, without_properties(old_graph)) << k;
    }
    fs::create_directory(tmp / "save.lock");
    EXPECT_TRUE(save_sharded(old_graph, tmp.str()).ok());
    auto changed = save_sharded(merged, tmp.str());
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(store_error_text(changed.error()), "io: " + (tmp / "save.lock") + ": Is a directory");
}

// An image of several encoder buffers, changed in the middle: the file
// written is the whole new encoding, and saving it again writes nothing.
TEST(ShardedStore, ImageLargerThanTheBufferIsSavedWhole) {
    TempDir tmp;
    MergedGraph merged = one_repo_graph();
    std::string text(3 * shard_piece_size, 'a');
    merged.graphs[0].nodes[1].cells.push_back(text_cell(cell_type::DOC, text));
    ASSERT_TRUE(save_sharded(merged, tmp.str()).ok());
    text[text.size() / 2] = 'b';
    merged.graphs[0].nodes[1].cells.back() = text_cell(cell_type::DOC, text);
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(0, 1, "rewritten"));
    const auto expected = encode_graph(merged.graphs[0]);
    ASSERT_TRUE(expected.ok());
    EXPECT_TRUE(read_file(tmp / "repo-42.gmap") == *expected);
    EXPECT_EQ(save_line(merged, tmp.str()), line_for(1, 0, "unchanged"));
    auto loaded = load_sharded(tmp.str());
    ASSERT_TRUE(loaded.ok()) << store_error_text(loaded.error());
    EXPECT_EQ(*loaded, without_properties(merged));
}

// ---- every load error, in the order of checks ----

struct StoreFixture {
    TempDir tmp;
    Manifest manifest;
    StoreFixture() { manifest = *save_sharded(two_repo_graph(), tmp.str()); }
    void rewrite_manifest() { write_file(tmp / "manifest.json", *manifest_to_json(manifest)); }
    // Replaces a shard file and records its new hash in the manifest.
    void replace_shard(std::size_t index, const std::string& bytes) {
        write_file(tmp / manifest.shards[index].path, bytes);
        manifest.shards[index].content_hash = shard_content_hash(bytes);
        rewrite_manifest();
    }
};

TEST(ShardedLoad, ErrorTexts) {
    {
        TempDir empty;
        EXPECT_EQ(load_error(empty.str()), "io: " + (empty / "manifest.json") + ": No such file or directory");
    }
    {
        StoreFixture f;
        write_file(f.tmp / "manifest.json", "[1, \"0.4.18\", []]");
        EXPECT_EQ(load_error(f.tmp.str()),
                  "manifest json: invalid length 3, expected struct Manifest with 4 elements at line 1 column 17");
    }
    {
        StoreFixture f;
        f.manifest.schema_version = 2;
        fs::remove(f.tmp / "repo-42-00.gmap");  // not looked at
        f.rewrite_manifest();
        EXPECT_EQ(load_error(f.tmp.str()), "unsupported manifest schema version 2 (this build supports 1)");
    }
    {
        StoreFixture f;
        fs::remove(f.tmp / "repo-42-01.gmap");
        EXPECT_EQ(load_error(f.tmp.str()), "manifest references shard repo-42-01 but the file is missing");
    }
    {
        StoreFixture f;
        std::string bytes = read_file(f.tmp / "repo-42-00.gmap");
        bytes[10] = static_cast<char>(bytes[10] ^ 0x40);
        write_file(f.tmp / "repo-42-00.gmap", bytes);
        EXPECT_EQ(load_error(f.tmp.str()), "content hash mismatch on shard repo-42-00 \xE2\x80\x94 manifest says " +
                                               f.manifest.shards[0].content_hash + ", file is " +
                                               shard_content_hash(bytes));
    }
    {
        // Bytes that are no shard at all under the old hash: the hash is
        // still the failure named, before the image's own faults.
        StoreFixture f;
        for (const std::string& bytes : {std::string("junk"), std::string(), std::string(152, 'x')}) {
            write_file(f.tmp / "repo-42-00.gmap", bytes);
            EXPECT_EQ(load_error(f.tmp.str()), "content hash mismatch on shard repo-42-00 \xE2\x80\x94 manifest says " +
                                                   f.manifest.shards[0].content_hash + ", file is " +
                                                   shard_content_hash(bytes));
        }
    }
    {
        StoreFixture f;
        std::string empty = *encode_shard(graph_to_shard(RepoGraph{}));
        empty[3] = 0x51;
        f.replace_shard(1, empty);
        EXPECT_EQ(load_error(f.tmp.str()), "bad magic bytes \xE2\x80\x94 expected [71, 77, 65, 80], got [71, 77, 65, 81]");
        empty[3] = 0x50;
        empty[4] = 2;
        f.replace_shard(1, empty);
        EXPECT_EQ(load_error(f.tmp.str()), "unsupported format version 2 (this build supports 1)");
        f.replace_shard(1, empty.substr(0, 151));
        EXPECT_EQ(load_error(f.tmp.str()), archive_error_text);
        f.replace_shard(1, "");
        EXPECT_EQ(load_error(f.tmp.str()), archive_error_text);
    }
}

// The system's error number of a failure, 0 where the store's content or
// the store's own checks failed it: a caller tells a sound store it could
// not read from a damaged one by it.
int load_error_number(const std::string& dir) {
    auto loaded = load_sharded(dir);
    if (loaded.ok()) return -1;
    const auto* io = std::get_if<StoreIoError>(&loaded.error());
    return io == nullptr ? 0 : io->error_number;
}

TEST(ShardedLoad, SystemFailuresCarryTheirErrorNumberAndDamageNone) {
    struct Case {
        const char* what;
        void (*make)(StoreFixture& f);
        int error_number;
    };
    const Case cases[] = {
        {"no manifest", [](StoreFixture& f) { fs::remove(f.tmp / "manifest.json"); }, ENOENT},
        {"a directory for the manifest", [](StoreFixture& f) {
             fs::remove(f.tmp / "manifest.json");
             fs::create_directory(f.tmp / "manifest.json");
         }, EISDIR},
        {"a directory for a shard", [](StoreFixture& f) {
             fs::remove(f.tmp / "repo-42-00.gmap");
             fs::create_directory(f.tmp / "repo-42-00.gmap");
         }, EISDIR},
        {"a FIFO for a shard", [](StoreFixture& f) {
             fs::remove(f.tmp / "repo-42-00.gmap");
             ASSERT_EQ(::mkfifo((f.tmp / "repo-42-00.gmap").c_str(), 0600), 0);
         }, 0},
        {"a damaged shard", [](StoreFixture& f) {
             std::string bytes = read_file(f.tmp / "repo-42-00.gmap");
             bytes[10] = static_cast<char>(bytes[10] ^ 0x40);
             write_file(f.tmp / "repo-42-00.gmap", bytes);
         }, 0},
        {"a missing shard", [](StoreFixture& f) { fs::remove(f.tmp / "repo-42-01.gmap"); }, 0},
        {"a damaged manifest", [](StoreFixture& f) { write_file(f.tmp / "manifest.json", "[1,"); }, 0},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        c.make(f);
        EXPECT_EQ(load_error_number(f.tmp.str()), c.error_number) << c.what << ": " << load_error(f.tmp.str());
    }
    StoreFixture sound;
    EXPECT_EQ(load_error_number(sound.tmp.str()), -1);
}

TEST(ShardedSave, ALockPathThatIsADirectoryIsTheSystemsRefusal) {
    TempDir tmp;
    ASSERT_TRUE(save_sharded(one_repo_graph(), tmp.str()).ok());
    fs::create_directory(tmp / "save.lock");
    auto saved = save_sharded(two_repo_graph(), tmp.str());
    ASSERT_FALSE(saved.ok());
    const auto* io = std::get_if<StoreIoError>(&saved.error());
    ASSERT_NE(io, nullptr) << store_error_text(saved.error());
    EXPECT_EQ(io->error_number, EISDIR);
    EXPECT_EQ(io->message, (tmp / "save.lock") + ": Is a directory");
}

TEST(ShardedLoad, FirstFailureInManifestOrderWins) {
    StoreFixture f;
    fs::remove(f.tmp / "cross_stack.gmap");
    write_file(f.tmp / "repo-42-01.gmap", "junk");
    std::string first = read_file(f.tmp / "repo-42-00.gmap");
    first[0] = static_cast<char>(first[0] ^ 1);
    write_file(f.tmp / "repo-42-00.gmap", first);
    EXPECT_EQ(load_error(f.tmp.str()).rfind("content hash mismatch on shard repo-42-00", 0), 0u);
}

TEST(ShardedLoad, ShardPathsMustBePlainFileNames) {
    for (const std::string& path : std::vector<std::string>{"../repo-42-00.gmap", "sub/x.gmap", "", ".", "..", "a\\b",
                                   std::string("x\0y", 3), "/etc/passwd"}) {
        StoreFixture f;
        f.manifest.shards[1].path = path;
        f.rewrite_manifest();
        EXPECT_EQ(load_error(f.tmp.str()), "manifest json: shard path `" + path + "` is not a plain file name");
    }
    StoreFixture f;
    f.manifest.cross->path = "../cross_stack.gmap";
    f.rewrite_manifest();
    EXPECT_EQ(load_error(f.tmp.str()), "manifest json: shard path `../cross_stack.gmap` is not a plain file name");
}

// A shard listed many times would be decoded as many times.
TEST(ShardedLoad, AShardListedTwiceIsRefused) {
    {
        StoreFixture f;
        f.manifest.shards.push_back(f.manifest.shards[0]);
        f.rewrite_manifest();
        EXPECT_EQ(load_error(f.tmp.str()), "manifest json: shard path `repo-42-00.gmap` is listed twice");
    }
    StoreFixture f;
    f.manifest.cross->path = f.manifest.shards[1].path;
    f.rewrite_manifest();
    EXPECT_EQ(load_error(f.tmp.str()), "manifest json: shard path `repo-42-01.gmap` is listed twice");
}

TEST(ShardedLoad, ShardMustBeARegularFile) {
    {
        StoreFixture f;
        fs::remove(f.tmp / "repo-42-00.gmap");
        fs::create_directory(f.tmp / "repo-42-00.gmap");
        EXPECT_EQ(load_error(f.tmp.str()), "io: " + (f.tmp / "repo-42-00.gmap") + ": Is a directory");
    }
    {
        // A FIFO is refused without blocking on it.
        StoreFixture f;
        fs::remove(f.tmp / "repo-42-00.gmap");
        ASSERT_EQ(::mkfifo((f.tmp / "repo-42-00.gmap").c_str(), 0600), 0);
        EXPECT_EQ(load_error(f.tmp.str()), "io: " + (f.tmp / "repo-42-00.gmap") + ": not a regular file");
        fs::remove(f.tmp / "manifest.json");
        ASSERT_EQ(::mkfifo((f.tmp / "manifest.json").c_str(), 0600), 0);
        EXPECT_EQ(load_error(f.tmp.str()), "io: " + (f.tmp / "manifest.json") + ": not a regular file");
    }
    {
        // A link is not followed, not even to a regular file inside the
        // store: many links to one large shard would read it many times.
        StoreFixture f;
        fs::rename(f.tmp / "repo-42-00.gmap", f.tmp / "moved");
        fs::create_symlink("moved", f.tmp / "repo-42-00.gmap");
        EXPECT_EQ(load_error(f.tmp.str()), "io: " + (f.tmp / "repo-42-00.gmap") + ": is a symbolic link");
    }
}

// One file listed under two names (hard links of one shard) is refused as a
// name listed twice, before any shard is read; a file of equal bytes under
// another name is a different file and loads.
TEST(ShardedLoad, OneFileUnderTwoNamesIsRefused) {
    struct Case {
        const char* name;
        bool hard_link;  // else a copy
        std::string error;
    };
    const Case cases[] = {
        {"hard link", true, "manifest json: shard path `again.gmap` is listed twice (as `repo-42-00.gmap`)"},
        {"copy", false, "<loaded>"},
    };
    for (const Case& c : cases) {
        StoreFixture f;
        if (c.hard_link) {
            fs::create_hard_link(f.tmp / "repo-42-00.gmap", f.tmp / "again.gmap");
        } else {
            fs::copy_file(f.tmp / "repo-42-00.gmap", f.tmp / "again.gmap");
        }
        f.manifest.shards.push_back(f.manifest.shards[0]);
        f.manifest.shards.back().path = "again.gmap";
        f.manifest.shards.back().name = "again";
        f.rewrite_manifest();
        EXPECT_EQ(load_error(f.tmp.str()), c.error) << c.name;
    }
}

TEST(ShardedStore, PathWithNulIsRefusedNotCut) {
    TempDir tmp;
    const std::string dir = tmp.str() + std::string("\0/elsewhere", 11);
    auto saved = save_sharded(one_repo_graph(), dir);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(store_error_text(saved.error()), "io: path contains a NUL byte");
    EXPECT_FALSE(fs::exists(tmp / "manifest.json"));
    EXPECT_EQ(load_error(dir), "io: path contains a NUL byte");
}

TEST(ShardedLoad, UnknownEngineVersionStillLoads) {
    StoreFixture f;
    f.manifest.engine_version = "0.0.1";
    f.rewrite_manifest();
    EXPECT_EQ(load_error(f.tmp.str()), "<loaded>");
}

}  // namespace
}  // namespace tarnwick
