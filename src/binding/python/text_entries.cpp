// Python entries of the text renderings: dense_text, dense_text_full,
// dense_text_subset and prose.
#include <cstdint>
#include <vector>

#include "binding/python/entries.h"
#include "binding/python/py_layer.h"
#include "projection-text/dense_text.h"
#include "projection-text/prose_text.h"
#include "queries/subgraph.h"

namespace tarnwick::py {

// Renders the whole graph in the dense text form and returns it as one Python str.
PyObject* method_dense_text(const MergedGraph& graph) { return to_py_str(render_dense(graph)); }

// Same as dense_text but through render_dense_full, the full rendering of every node.
PyObject* method_dense_text_full(const MergedGraph& graph) {
    return to_py_str(render_dense_full(graph));
}

PyObject* method_dense_text_subset(const MergedGraph& graph, PyObject* const* args,
                                   Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"node_ids", "full"};
    static constexpr Signature signature{"PyGraph.dense_text_subset()", names, 1};
    std::vector<std::uint64_t> node_ids;
    bool full = false;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {unsigned_list_arg(node_ids), flag_arg(full)}))
        return nullptr;
    // Only the listed node_ids are rendered: subgraph builds a separate MergedGraph from them, and
    // the flag then picks the full or the plain dense rendering of that smaller graph.
    const MergedGraph scoped = subgraph(graph, node_ids);
    return to_py_str(full ? render_dense_full(scoped) : render_dense(scoped));
}

PyObject* method_prose(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
    static constexpr const char* names[] = {"node_ids"};
    static constexpr Signature signature{"PyGraph.prose()", names, 1};
    std::vector<std::uint64_t> node_ids;
    if (!parse_arguments(signature, args, nargs, kwnames, {unsigned_list_arg(node_ids)}))
        return nullptr;
    // The prose is written over the subgraph of the given ids, not over the whole graph.
    return to_py_str(render_prose(subgraph(graph, node_ids)));
}

}  // namespace tarnwick::py
