// Python entries of the text renderings: dense_text, dense_text_full,
// dense_text_subset and prose.
#include <cstdint>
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

PyObject* method_dense_text(const MergedGraph&) { return raise_not_available("dense_text"); }

PyObject* method_dense_text_full(const MergedGraph&) {
    return raise_not_available("dense_text_full");
}

PyObject* method_dense_text_subset(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
    static constexpr const char* names[] = {"node_ids", "full"};
    static constexpr Signature signature{"PyGraph.dense_text_subset()", names, 1};
    std::vector<std::uint64_t> node_ids;
    bool full = false;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {unsigned_list_arg(node_ids), flag_arg(full)}))
        return nullptr;
    return raise_not_available("dense_text_subset");
}

PyObject* method_prose(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
    static constexpr const char* names[] = {"node_ids"};
    static constexpr Signature signature{"PyGraph.prose()", names, 1};
    std::vector<std::uint64_t> node_ids;
    if (!parse_arguments(signature, args, nargs, kwnames, {unsigned_list_arg(node_ids)}))
        return nullptr;
    return raise_not_available("prose");
}

}  // namespace tarnwick::py
