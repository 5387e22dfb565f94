// Python entries of the build pipeline: generate, generate_many,
// parse_file_to_json and the counting/export methods of PyGraph.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/drop_later.h"
#include "binding/json_records.h"
#include "binding/python/entries.h"
#include "binding/python/py_layer.h"
#include "binding/python/pygraph.h"
#include "engine/build.h"
#include "engine/diagnostics.h"
#include "engine/dispatch.h"
#include "engine/parse_cache.h"
#include "engine/utf8_text.h"
#include "store/auto_persist.h"

namespace tarnwick::py {
namespace {

bool has_any_node(const MergedGraph& merged) {
    for (const RepoGraph& graph : merged.graphs) {
        if (!graph.nodes.empty()) return true;
    }
    return false;
}

std::uint64_t count_nodes(const MergedGraph& merged) {
    std::uint64_t total = 0;
    for (const RepoGraph& graph : merged.graphs) total += graph.nodes.size();
    return total;
}

std::uint64_t count_edges(const MergedGraph& merged) {
    std::uint64_t total = merged.cross_edges.size();
    for (const RepoGraph& graph : merged.graphs) total += graph.edges.size();
    return total;
}

#ifdef TARNWICK_TEST_HOOKS
// The work rule of the parses this module runs. In test builds
// TARNWICK_TEST_PARSE_WORK_PER_BYTE replaces the work a parse may do per
// byte of its text, with no floor, so that tests reach the bound with small
// files, or let a slow parse run.
ParseWorkRule module_work_rule() {
    ParseWorkRule rule = parse_work_rule;
    if (const char* value = std::getenv("TARNWICK_TEST_PARSE_WORK_PER_BYTE")) {
        rule.per_byte = std::strtoull(value, nullptr, 10);
        rule.floor = 0;
    }
    return rule;
}

// Test builds only: a file holding the marker fails inside its parse stage the
// way a broken parser would, so tests can watch the per-file failure catch;
// one holding the slow marker takes 20 ms, so tests can interrupt a build.
Result<FileParse> hooked_parse(const SharedText& source, std::string_view rel_path,
                               std::string_view language, RepoId repo, std::string_view go, StopCheckFn stop) {
    if (source.view().find("TARNWICK_TEST_PANIC") != std::string_view::npos) {
        throw std::runtime_error("staged parser failure");
    }
    if (source.view().find("TARNWICK_TEST_SLOW") != std::string_view::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return parse_source_under(module_work_rule(), source, rel_path, language, repo, go, stop);
}
constexpr ParseSourceFn build_parse_stage = hooked_parse;
#else
// The work rule of the parses this module runs.
ParseWorkRule module_work_rule() { return parse_work_rule; }
constexpr ParseSourceFn build_parse_stage = parse_source;
#endif

void clear_cache_of_full_build(const OpenDirectory& root) {
    if (auto cleared = clear_parse_cache(root, cache_step_hook); !cleared.ok()) {
        print_diagnostic("warning: could not remove parse cache: " + cleared.error());
    }
}

// A failed build whose stop check fired has its Python error set already.
PyObject* raise_build_failure(const std::string& text) {
    if (PyErr_Occurred() != nullptr) return nullptr;
    return raise_value_error(text);
}

}  // namespace

PyObject* entry_generate(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_path", "incremental"};
    static constexpr Signature signature{"generate()", names, 1};
    std::string repo_path;
    bool incremental = true;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {path_arg(repo_path), flag_arg(incremental)}))
        return nullptr;
    // Nothing is removed or written before the path is known to be a
    // directory that can be listed. The build, the cache and the store all
    // go through the one descriptor opened here.
    auto root = open_repository(repo_path);
    if (!root.ok()) return raise_value_error(root.error());
    const std::optional<FileTime> tree_read = store_date_for_build(*root);
    Result<GenerateOutput> built = incremental
                                       ? generate_incremental(*root, build_parse_stage, interrupt_pending,
                                                              cache_step_hook)
                                       : generate_full(*root, build_parse_stage, interrupt_pending);
    if (!built.ok()) return raise_build_failure(built.error());
    GenerateOutput& output = built.value();
    if (!output.errors.empty() && !has_any_node(output.merged)) {
        return raise_value_error("no nodes produced; " + std::to_string(output.errors.size()) +
                                 " parse errors: " + output.errors.front());
    }
    // A graph with some files missing is still returned (and saved), but the
    // caller must not take it for the whole repository.
    print_build_failures(output.errors);
    // Skipped when VESK_NO_PERSIST is exactly "1"; a failed save only warns,
    // an interrupted one ends the call with the interrupt and leaves the
    // store as it was. From the save's marker on the build is kept, and a
    // later interrupt does not say otherwise.
    const PersistOutcome persisted =
        persist_after_generate(output.merged, *root, save_step_hook, interrupt_pending, tree_read);
    if (persisted == PersistOutcome::Stopped || !drop_late_interrupt()) {
        drop_later(std::move(output.merged));
        return nullptr;
    }
    PyObject* graph = new_pygraph(std::move(output.merged));
    // A full build also empties the cache, so the next incremental build
    // starts cold: only once the call has its graph and the store holds it,
    // so that a failed or interrupted one (its store save included) leaves
    // it as it was.
    if (graph != nullptr && !incremental && persisted == PersistOutcome::Saved) clear_cache_of_full_build(*root);
    // Asked again last: a Ctrl-C that came while the graph was handed over
    // or the cache removed is dropped here rather than raised by the
    // interpreter once the call has returned, its graph lost to the caller.
    if (graph != nullptr && !drop_late_interrupt()) {
        Py_DECREF(graph);
        return nullptr;
    }
    return graph;
}

PyObject* entry_generate_many(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_paths"};
    static constexpr Signature signature{"generate_many()", names, 1};
    std::vector<std::string> repo_paths;
    if (!parse_arguments(signature, args, nargs, kwnames, {path_list_arg(repo_paths)}))
        return nullptr;
    auto built = generate_paths(repo_paths, build_parse_stage, interrupt_pending);
    if (!built.ok()) return raise_build_failure(built.error());
    print_build_failures(built.value().errors);
    return new_pygraph(std::move(built.value().merged));
}

PyObject* entry_parse_file_to_json(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"source", "path", "lang"};
    static constexpr Signature signature{"parse_file_to_json()", names, 3};
    std::string source, path, lang;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(source), path_arg(path), choice_arg(lang, parser_language_names())}))
        return nullptr;
    // The system would see a path only up to a NUL, and no file's path
    // holds one: refused, as a repository or store path holding one is.
    if (contains_nul(path)) return raise_value_error("path must not contain a NUL byte");
    // Spelled as the walk spells the path of the file it reads there.
    path = path_name_text(path);
    auto parsed = parse_file(source, path, lang, 1, interrupt_pending, module_work_rule());
    if (!parsed.ok()) return raise_build_failure(parsed.error());
    return to_py_str(file_nodes_json(parsed.value()));
}

PyObject* method_node_count(const MergedGraph& graph) { return to_py_int(count_nodes(graph)); }

PyObject* method_edge_count(const MergedGraph& graph) { return to_py_int(count_edges(graph)); }

PyObject* method_cross_edge_count(const MergedGraph& graph) {
    return to_py_int(graph.cross_edges.size());
}

PyObject* method_nodes_json(const MergedGraph& graph) { return to_py_str(nodes_json(graph)); }

PyObject* method_edges_json(const MergedGraph& graph) { return to_py_str(edges_json(graph)); }

}  // namespace tarnwick::py
