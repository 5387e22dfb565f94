// Python entries of the build pipeline: generate, generate_many,
// parse_file_to_json and the counting/export methods of PyGraph.
#include <cstdint>
#include <string>
#include <vector>

#include "binding/python/entries.h"
#include "binding/python/py_layer.h"

namespace tarnwick::py {
namespace {

PyObject* raise_not_available(const char* name) {
    PyErr_Format(PyExc_NotImplementedError, "%s is not available yet", name);
    return nullptr;
}

}  // namespace

PyObject* entry_generate(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_path", "incremental"};
    static constexpr Signature signature{"generate()", names, 1};
    std::string repo_path;
    bool incremental = true;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(repo_path), flag_arg(incremental)}))
        return nullptr;
    return raise_not_available("generate");
}

PyObject* entry_generate_many(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"repo_paths"};
    static constexpr Signature signature{"generate_many()", names, 1};
    std::vector<std::string> repo_paths;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_list_arg(repo_paths)}))
        return nullptr;
    return raise_not_available("generate_many");
}

PyObject* entry_parse_file_to_json(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"source", "path", "lang"};
    static constexpr Signature signature{"parse_file_to_json()", names, 3};
    std::string source, path, lang;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(source), text_arg(path), text_arg(lang)}))
        return nullptr;
    return raise_not_available("parse_file_to_json");
}

PyObject* method_node_count(const MergedGraph&) { return raise_not_available("node_count"); }

PyObject* method_edge_count(const MergedGraph&) { return raise_not_available("edge_count"); }

PyObject* method_cross_edge_count(const MergedGraph&) {
    return raise_not_available("cross_edge_count");
}

PyObject* method_nodes_json(const MergedGraph&) { return raise_not_available("nodes_json"); }

PyObject* method_edges_json(const MergedGraph&) { return raise_not_available("edges_json"); }

}  // namespace tarnwick::py
