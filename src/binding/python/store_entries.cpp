// Python entries of the graph store: load_from_gmap, default_gmap_dir,
// is_stale and the save methods of PyGraph.
#include <string>
#include <variant>

#include "binding/python/entries.h"
#include "binding/python/py_layer.h"
#include "binding/python/pygraph.h"
#include "engine/build.h"
#include "store/auto_persist.h"
#include "store/sharded_store.h"
#include "store/staleness.h"

namespace tarnwick::py {
namespace {

// "{call}({dir}): {error}": an OSError that is also a ValueError where the
// system refused a step (the store may be sound), a plain ValueError for a
// store that is damaged or not one.
PyObject* raise_store_error(const char* call, const std::string& dir, const StoreError& error) {
    const std::string message = std::string(call) + "(" + dir + "): " + store_error_text(error);
    if (const auto* io = std::get_if<StoreIoError>(&error); io != nullptr && io->error_number != 0) {
        return raise_system_failure(io->error_number, io->path, message);
    }
    return raise_value_error(message);
}

// A store error raises as raise_store_error says; a save that the stop
// check ended raises the interrupt it set.
PyObject* none_or_raise(const Result<Manifest, StoreError>& saved, const std::string& dir,
                        const char* call) {
    if (!saved && PyErr_Occurred() != nullptr) return nullptr;
    if (!saved) return raise_store_error(call, dir, saved.error());
    return py_none();
}

}  // namespace

PyObject* entry_load_from_gmap(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"dir"};
    static constexpr Signature signature{"load_from_gmap()", names, 1};
    std::string dir;
    if (!parse_arguments(signature, args, nargs, kwnames, {path_arg(dir)})) return nullptr;
    auto loaded = load_sharded(dir, interrupt_pending);
    if (!loaded && PyErr_Occurred() != nullptr) return nullptr;
    if (!loaded) return raise_store_error("load_from_gmap", dir, loaded.error());
    return new_pygraph(std::move(*loaded));
}

PyObject* entry_default_gmap_dir(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_path"};
    static constexpr Signature signature{"default_gmap_dir()", names, 1};
    std::string repo_path;
    if (!parse_arguments(signature, args, nargs, kwnames, {path_arg(repo_path)}))
        return nullptr;
    return to_py_path(default_gmap_dir(repo_path));
}

PyObject* entry_is_stale(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"gmap_dir", "repo_path"};
    static constexpr Signature signature{"is_stale()", names, 2};
    std::string gmap_dir, repo_path;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {path_arg(gmap_dir), path_arg(repo_path)}))
        return nullptr;
    // A repository generate would refuse is none whose store could be
    // fresh: refused the same way.
    if (auto root = open_repository(repo_path); !root.ok()) return raise_value_error(root.error());
    return to_py_bool(is_stale(gmap_dir, repo_path));
}

PyObject* method_save_to(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    static constexpr const char* names[] = {"dir"};
    static constexpr Signature signature{"PyGraph.save_to()", names, 1};
    std::string dir;
    if (!parse_arguments(signature, args, nargs, kwnames, {path_arg(dir)})) return nullptr;
    return none_or_raise(save_sharded(graph, dir, save_step_hook, interrupt_pending), dir, "save_to");
}

PyObject* method_save_to_default(const MergedGraph& graph, PyObject* const* args,
                                 Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_path"};
    static constexpr Signature signature{"PyGraph.save_to_default()", names, 1};
    std::string repo_path;
    if (!parse_arguments(signature, args, nargs, kwnames, {path_arg(repo_path)}))
        return nullptr;
    // The error names the computed store directory, not the repository.
    return none_or_raise(save_in_repository(graph, repo_path, save_step_hook, interrupt_pending), default_gmap_dir(repo_path),
                         "save_to_default");
}

}  // namespace tarnwick::py
