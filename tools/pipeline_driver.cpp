// Runs the whole pipeline over one directory: build, save and load through the
// sharded store, the queries and the renderings; checks that the loaded graph
// renders exactly as the fresh one and prints the time of every stage.
// Meant for sanitizer builds and timing, not part of the test suite.
//
//   tarnwick_pipeline_driver <repo-dir> [store-dir]
//
// With TARNWICK_DRIVER_CACHE=1 it also builds twice through the parse cache
// (which writes <repo-dir>/.ai/tarnwick) and checks both against the fresh
// build. With TARNWICK_DRIVER_REFUSED_SAVES=1 it saves a changed graph over
// the store again and again, the save refused after each of its steps in
// turn, and checks that every store left loads as the old graph or the new
// one.
//
// Exit status 0 when every stage ran and the fresh and loaded renderings agree;
// 3 when a build ran short of descriptors or memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/resource_shortage.h"
#include "binding/json_records.h"
#include "binding/query_records.h"
#include "engine/build.h"
#include "parsers/code/language_table.h"
#include "projection-text/dense_text.h"
#include "projection-text/prose_text.h"
#include "queries/activation.h"
#include "queries/blast_radius.h"
#include "queries/coverage.h"
#include "queries/cross_stack.h"
#include "queries/graph_index.h"
#include "queries/signal_resolution.h"
#include "store/sharded_store.h"

using namespace tarnwick;

namespace {

// A single query call slower than this is named in the output.
constexpr double slow_call_seconds = 0.05;

// At most 60 bytes of a text, with every byte outside printable ASCII as '?'.
std::string printable(std::string_view text) {
    std::string out(text.substr(0, 60));
    for (char& c : out)
        if (c < 0x20 || c > 0x7e) c = '?';
    return out;
}

template <class F>
auto timed(const char* stage, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    auto value = f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%-28s %8.3f s\n", stage, s);
    return value;
}

// Every 1 in `stride` qualified names, in node order, at most `limit`.
std::vector<std::string> sample_qnames(const MergedGraph& merged, std::size_t limit) {
    std::size_t total = 0;
    for (const RepoGraph& g : merged.graphs) total += g.nodes.size();
    const std::size_t stride = total / limit + 1;
    std::vector<std::string> out;
    std::size_t i = 0;
    for (const RepoGraph& g : merged.graphs)
        for (const Node& node : g.nodes) {
            if (i++ % stride != 0) continue;
            const auto it = g.nav.qnames.find(node.id);
            if (it != g.nav.qnames.end()) out.push_back(it->second);
        }
    return out;
}

std::vector<std::string> signal_texts(const std::vector<std::string>& qnames) {
    std::vector<std::string> texts = {
        "",
        "Traceback (most recent call last):\n  File \"/x/a.py\", line 3, in f\n",
        "diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n@@ -1,2 +1,3 @@\n+x\n",
        "tests/test_a.py::TestA::test_b",
        std::string(4096, '/'),
        std::string("\xff\xfe\x00garbage", 10),
        "@@ -0,0 +99999999999999999999,1 @@\n",
        "  File \"\", line 99999999999999999999\n",
    };
    for (const std::string& q : qnames) texts.push_back(q);
    return texts;
}

std::size_t run_queries(const MergedGraph& merged, const std::vector<std::string>& qnames) {
    const GraphIndex index = timed("index", [&] { return build_graph_index(merged); });
    std::size_t produced = 0;
    produced += timed("blast_radius", [&] {
        std::size_t n = 0;
        for (const std::string& q : qnames)
            for (const char* dir : {"forward", "backward", "both"}) {
                auto r = blast_radius(merged, index, q, dir, 5, 50, false);
                if (r) n += write_json_array(std::span<const BlastRecord>(*r))->size();
            }
        auto bad = blast_radius(merged, index, "\x01no such", "sideways", 0, std::nullopt, true);
        return n + (bad ? 1 : 0);
    });
    produced += timed("activation", [&] {
        std::vector<NodeId> seeds;
        for (const RepoGraph& g : merged.graphs)
            if (!g.nodes.empty()) seeds.push_back(g.nodes.front().id);
        seeds.push_back(0);
        return run_activation(index, seeds, default_activation_config()).size();
    });
    produced += timed("cross_stack_trace", [&] {
        std::size_t n = 0;
        for (const std::string& q : qnames) {
            auto r = cross_stack_trace(merged, index, q, 4);
            if (r) n += write_json_array(std::span<const CrossStackHop>(*r))->size();
            auto d = governing_docs(merged, index, q);
            if (d) n += d->size();
        }
        return n;
    });
    produced += timed("resolve", [&] {
        std::size_t n = 0;
        for (const std::string& text : signal_texts(qnames))
            for (const char* kind : {"auto", "diff", "stacktrace", "test"}) {
                const auto start = std::chrono::steady_clock::now();
                const auto hits = resolve(merged, index, text, kind, 20);
                n += node_hits_to_json(hits)->size();
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (s > slow_call_seconds)
                    std::fprintf(stderr, "  slow resolve %.3f s kind %s text %s\n", s, kind, printable(text).c_str());
            }
        return n;
    });
    produced += timed("coverage", [&] {
        return write_json_array(std::span<const CoverageNote>(coverage(merged, caveat_language_name)))->size();
    });
    return produced;
}

struct Renderings {
    std::string dense;
    std::string nodes;
    std::string edges;
};

Renderings render_all(const MergedGraph& merged, const char* label) {
    Renderings r;
    const std::string prefix = label;
    r.dense = timed((prefix + " dense").c_str(), [&] { return render_dense(merged); });
    timed((prefix + " dense_full").c_str(), [&] { return render_dense_full(merged).size(); });
    timed((prefix + " prose").c_str(), [&] { return render_prose(merged).size(); });
    r.nodes = timed((prefix + " nodes_json").c_str(), [&] { return nodes_json(merged); });
    r.edges = timed((prefix + " edges_json").c_str(), [&] { return edges_json(merged); });
    return r;
}

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick_driver_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

int run_pipeline(const std::string& repo, const char* store_dir);

// The step after which the save under test is refused (SaveStepFn), and the
// last step it reached.
int refused_step = 0;
int reached_step = 0;
bool refuse_after_step(int step) {
    reached_step = step;
    return step != refused_step;
}

// Saves `changed` over the store of `old` (saved anew each round), refused
// after each of its steps in turn until it completes: every store left must
// load as the old graph or the new one (their node records compared).
int check_refused_saves(const MergedGraph& old, const MergedGraph& changed, const std::string& store) {
    const std::string scratch = make_temp_dir();
    if (scratch.empty() || !save_sharded(changed, scratch) || !save_sharded(old, store)) return 1;
    auto loaded_new = load_sharded(scratch);
    auto loaded_old = load_sharded(store);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    if (!loaded_new || !loaded_old) return 1;
    const std::string new_nodes = nodes_json(*loaded_new);
    const std::string old_nodes = nodes_json(*loaded_old);
    for (int step = 1;; ++step) {
        if (!save_sharded(old, store)) return 1;
        refused_step = step;
        const bool completed = save_sharded(changed, store, refuse_after_step).ok();
        refused_step = 0;
        auto loaded = load_sharded(store);
        if (!loaded) {
            std::fprintf(stderr, "save refused after step %d: the store does not load: %s\n", step,
                         store_error_text(loaded.error()).c_str());
            return 1;
        }
        const std::string nodes = nodes_json(*loaded);
        if (nodes != old_nodes && nodes != new_nodes) {
            std::fprintf(stderr, "save refused after step %d: the store is neither graph\n", step);
            return 1;
        }
        if (completed) {
            std::fprintf(stderr, "refused saves: %d steps, each store the old or the new graph\n", step - 1);
            return nodes == new_nodes ? 0 : 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <repo-dir> [store-dir]\n", argv[0]);
        return 2;
    }
    const std::string repo = argv[1];
    try {
        return run_pipeline(repo, argc >= 3 ? argv[2] : nullptr);
    } catch (const ResourceShortage& shortage) {
        // The machine ran short (a limit of descriptors or memory): no fault
        // of the pipeline's, and no partial graph goes on.
        std::fprintf(stderr, "build ran short: %s\nstatus 3\n", shortage.text.c_str());
        return 3;
    }
}

namespace {

int run_pipeline(const std::string& repo, const char* store_dir) {
    auto built = timed("generate_full", [&] { return generate_full(repo); });
    if (!built) {
        std::fprintf(stderr, "generate_full failed: %s\n", built.error().c_str());
        return 1;
    }
    const MergedGraph& fresh = built->merged;
    std::fprintf(stderr, "graphs %zu nodes %llu edges %llu errors %zu\n", fresh.graphs.size(),
                 (unsigned long long)built->node_count, (unsigned long long)built->edge_count,
                 built->errors.size());
    for (std::size_t i = 0; i < built->errors.size() && i < 10; ++i)
        std::fprintf(stderr, "  error: %s\n", built->errors[i].c_str());

    const bool own_store = store_dir == nullptr;
    const std::string store = own_store ? make_temp_dir() : store_dir;
    if (store.empty()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    int status = 0;
    auto saved = timed("save_sharded", [&] { return save_sharded(fresh, store); });
    if (!saved) {
        std::fprintf(stderr, "save_sharded failed\n");
        status = 1;
    }
    auto loaded = timed("load_sharded", [&] { return load_sharded(store); });
    if (!loaded) {
        std::fprintf(stderr, "load_sharded failed\n");
        status = 1;
    }
    const std::vector<std::string> qnames = sample_qnames(fresh, 40);
    const Renderings a = render_all(fresh, "fresh");
    std::fprintf(stderr, "queries (fresh) produced %zu bytes\n", run_queries(fresh, qnames));
    if (loaded) {
        const Renderings b = render_all(*loaded, "loaded");
        std::fprintf(stderr, "queries (loaded) produced %zu bytes\n", run_queries(*loaded, qnames));
        const bool same = a.dense == b.dense && a.nodes == b.nodes && a.edges == b.edges;
        std::fprintf(stderr, "fresh vs loaded: dense %s nodes %s edges %s\n",
                     a.dense == b.dense ? "equal" : "DIFFER", a.nodes == b.nodes ? "equal" : "DIFFER",
                     a.edges == b.edges ? "equal" : "DIFFER");
        if (!same) status = 1;
    }
    const char* refused_flag = std::getenv("TARNWICK_DRIVER_REFUSED_SAVES");
    if (refused_flag != nullptr && std::string_view(refused_flag) == "1" && !fresh.graphs.empty() &&
        !fresh.graphs[0].nodes.empty()) {
        MergedGraph changed = fresh;
        changed.graphs[0].nodes.pop_back();
        if (check_refused_saves(fresh, changed, store) != 0) status = 1;
    }
    const char* cache_flag = std::getenv("TARNWICK_DRIVER_CACHE");
    if (cache_flag != nullptr && std::string_view(cache_flag) == "1") {
        for (const char* stage : {"generate_incremental cold", "generate_incremental warm"}) {
            auto cached = timed(stage, [&] { return generate_incremental(repo); });
            const bool same = cached && render_dense(cached->merged) == a.dense &&
                              nodes_json(cached->merged) == a.nodes && edges_json(cached->merged) == a.edges;
            std::fprintf(stderr, "%s vs fresh: %s\n", stage, same ? "equal" : "DIFFER");
            if (!same) status = 1;
        }
    }
    if (own_store) {
        std::error_code ec;
        std::filesystem::remove_all(store, ec);
    }
    std::fprintf(stderr, "status %d\n", status);
    return status;
}

}  // namespace
