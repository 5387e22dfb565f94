// Python entries of the queries: neighbours, node_cells, activate,
// blast_radius, governing_docs, coverage, cross_stack_trace, resolve,
// find_node, resolve_signal and find_nodes_by_qname.
#include <cstdint>
#include <optional>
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

PyObject* method_neighbours(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
    static constexpr const char* names[] = {"node_id"};
    static constexpr Signature signature{"PyGraph.neighbours()", names, 1};
    std::uint64_t node_id = 0;
    if (!parse_arguments(signature, args, nargs, kwnames, {unsigned_arg(node_id)}))
        return nullptr;
    return raise_not_available("neighbours");
}

PyObject* method_node_cells(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
    static constexpr const char* names[] = {"node_id"};
    static constexpr Signature signature{"PyGraph.node_cells()", names, 1};
    std::uint64_t node_id = 0;
    if (!parse_arguments(signature, args, nargs, kwnames, {unsigned_arg(node_id)}))
        return nullptr;
    return raise_not_available("node_cells");
}

PyObject* method_activate(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    static constexpr const char* names[] = {"seed_ids", "top_k", "profile"};
    static constexpr Signature signature{"PyGraph.activate()", names, 1};
    std::vector<std::uint64_t> seed_ids;
    std::optional<std::uint64_t> top_k;
    std::optional<std::string> profile;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {unsigned_list_arg(seed_ids), optional_unsigned_arg(top_k),
                          optional_text_arg(profile)}))
        return nullptr;
    return raise_not_available("activate");
}

PyObject* method_blast_radius(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    static constexpr const char* names[] = {"qname", "direction", "depth", "top_k", "live_only"};
    static constexpr Signature signature{"PyGraph.blast_radius()", names, 1};
    std::string qname;
    std::string direction = "both";
    std::uint64_t depth = 4;
    std::optional<std::uint64_t> top_k;
    bool live_only = false;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(qname), text_arg(direction), unsigned_arg(depth),
                          optional_unsigned_arg(top_k), flag_arg(live_only)}))
        return nullptr;
    return raise_not_available("blast_radius");
}

PyObject* method_governing_docs(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    static constexpr const char* names[] = {"qname"};
    static constexpr Signature signature{"PyGraph.governing_docs()", names, 1};
    std::string qname;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(qname)})) return nullptr;
    return raise_not_available("governing_docs");
}

PyObject* method_coverage(const MergedGraph&) { return raise_not_available("coverage"); }

PyObject* method_cross_stack_trace(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
    static constexpr const char* names[] = {"feature", "depth"};
    static constexpr Signature signature{"PyGraph.cross_stack_trace()", names, 1};
    std::string feature;
    std::uint64_t depth = 6;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(feature), unsigned_arg(depth)}))
        return nullptr;
    return raise_not_available("cross_stack_trace");
}

PyObject* method_resolve(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    static constexpr const char* names[] = {"text", "kind", "top_k"};
    static constexpr Signature signature{"PyGraph.resolve()", names, 1};
    std::string text;
    std::string kind = "auto";
    std::optional<std::uint64_t> top_k;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(text), text_arg(kind), optional_unsigned_arg(top_k)}))
        return nullptr;
    return raise_not_available("resolve");
}

PyObject* method_find_node(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    static constexpr const char* names[] = {"name"};
    static constexpr Signature signature{"PyGraph.find_node()", names, 1};
    std::string name;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(name)})) return nullptr;
    return raise_not_available("find_node");
}

PyObject* method_resolve_signal(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    static constexpr const char* names[] = {"text", "kind"};
    static constexpr Signature signature{"PyGraph.resolve_signal()", names, 1};
    std::string text;
    std::string kind = "auto";
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(text), text_arg(kind)}))
        return nullptr;
    return raise_not_available("resolve_signal");
}

PyObject* method_find_nodes_by_qname(const MergedGraph&, PyObject* const* args,
                                     Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"pattern"};
    static constexpr Signature signature{"PyGraph.find_nodes_by_qname()", names, 1};
    std::string pattern;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(pattern)}))
        return nullptr;
    return raise_not_available("find_nodes_by_qname");
}

}  // namespace tarnwick::py
