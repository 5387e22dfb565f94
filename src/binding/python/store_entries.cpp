// Python entries of the graph store: load_from_gmap, default_gmap_dir,
// is_stale and the save methods of PyGraph.
#include <string>

#include "binding/python/entries.h"
#include "binding/python/py_layer.h"

namespace tarnwick::py {
namespace {

PyObject* raise_not_available(const char* name) {
    PyErr_Format(PyExc_NotImplementedError, "%s is not available yet", name);
    return nullptr;
}

}  // namespace

PyObject* entry_load_from_gmap(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"dir"};
    static constexpr Signature signature{"load_from_gmap()", names, 1};
    std::string dir;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(dir)})) return nullptr;
    return raise_not_available("load_from_gmap");
}

PyObject* entry_default_gmap_dir(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_path"};
    static constexpr Signature signature{"default_gmap_dir()", names, 1};
    std::string repo_path;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(repo_path)}))
        return nullptr;
    return raise_not_available("default_gmap_dir");
}

PyObject* entry_is_stale(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"gmap_dir", "repo_path"};
    static constexpr Signature signature{"is_stale()", names, 2};
    std::string gmap_dir, repo_path;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(gmap_dir), text_arg(repo_path)}))
        return nullptr;
    return raise_not_available("is_stale");
}

PyObject* method_save_to(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    static constexpr const char* names[] = {"dir"};
    static constexpr Signature signature{"PyGraph.save_to()", names, 1};
    std::string dir;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(dir)})) return nullptr;
    return raise_not_available("save_to");
}

PyObject* method_save_to_default(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_path"};
    static constexpr Signature signature{"PyGraph.save_to_default()", names, 1};
    std::string repo_path;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(repo_path)}))
        return nullptr;
    return raise_not_available("save_to_default");
}

}  // namespace tarnwick::py
