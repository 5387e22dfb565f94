// Python entries of the queries: neighbours, node_cells, activate,
// blast_radius, governing_docs, coverage, cross_stack_trace, resolve,
// find_node, resolve_signal and find_nodes_by_qname.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/graph_handle.h"
#include "binding/python/entries.h"
#include "binding/python/py_layer.h"
#include "binding/query_records.h"
#include "parsers/code/language_table.h"
#include "queries/activation.h"
#include "queries/blast_radius.h"
#include "queries/coverage.h"
#include "queries/cross_stack.h"
#include "queries/graph_index.h"
#include "queries/node_lookup.h"
#include "queries/signal_resolution.h"

namespace tarnwick::py {
namespace {

// Turns a failed serialisation into a Python ValueError carrying the error text, and a successful
// one into a Python str holding the JSON, so callers can return its result directly.
PyObject* json_result(const Result<std::string>& json) {
    if (!json) return raise_value_error(json.error());
    return to_py_str(*json);
}

// Views the ids as a span of std::uint64_t without copying, which compiles only because NodeId's
// storage has that type, then builds a Python list of ints from it.
PyObject* ids_to_list(const std::vector<NodeId>& ids) {
    return to_py_int_list(std::span<const std::uint64_t>(ids.data(), ids.size()));
}

}  // namespace

// Reads the graph directly, with no index, and returns a list of (neighbour id, edge category) int
// pairs for one required node_id.
PyObject* method_neighbours(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
    static constexpr const char* names[] = {"node_id"};
    static constexpr Signature signature{"PyGraph.neighbours()", names, 1};
    std::uint64_t node_id = 0;
    if (!parse_arguments(signature, args, nargs, kwnames, {unsigned_arg(node_id)}))
        return nullptr;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    // Each (to, category) entry is copied into plain integer pairs because to_py_int_int_pairs
    // takes std::uint64_t pairs.
    for (const auto& [to, category] : neighbours(graph, node_id)) pairs.emplace_back(to, category);
    return to_py_int_int_pairs(pairs);
}

PyObject* method_node_cells(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
    static constexpr const char* names[] = {"node_id"};
    static constexpr Signature signature{"PyGraph.node_cells()", names, 1};
    std::uint64_t node_id = 0;
    if (!parse_arguments(signature, args, nargs, kwnames, {unsigned_arg(node_id)}))
        return nullptr;
    std::vector<std::pair<std::uint64_t, std::string>> pairs;
    // The payload text is moved out of the temporary result, which the range-for keeps alive for
    // the whole loop, so no cell text is copied twice.
    for (auto& [type, payload] : node_cells(graph, node_id)) pairs.emplace_back(type, std::move(payload));
    return to_py_int_text_pairs(pairs);
}

// Takes the GraphHandle rather than the bare graph because run_activation needs the handle's
// index.
PyObject* method_activate(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    static constexpr const char* names[] = {"seed_ids", "top_k", "profile"};
    static constexpr Signature signature{"PyGraph.activate()", names, 1};
    std::vector<std::uint64_t> seed_ids;
    std::optional<std::uint64_t> top_k;
    std::optional<std::string> profile;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {unsigned_list_arg(seed_ids), optional_unsigned_arg(top_k),
                          optional_choice_arg(profile, activation_profile_names)}))
        return nullptr;
    // A named profile, checked against activation_profile_names while parsing, picks its whole
    // config; otherwise the default config is used.
    ActivationConfig config =
        profile ? activation_config_for_profile(*profile) : default_activation_config();
    // A given top_k overrides only that field: profile plus top_k=5 keeps the profile's other
    // settings and limits the result to 5.
    if (top_k) config.top_k = *top_k;
    const ScoredNodes scored = run_activation(index_of(handle), seed_ids, config);
    // The scores leave as (id, float) pairs, read in place through a span over the ScoredNodes
    // storage.
    return to_py_int_float_pairs(std::span<const std::pair<std::uint64_t, double>>(scored.data(), scored.size()));
}

PyObject* method_blast_radius(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    static constexpr const char* names[] = {"qname", "direction", "depth", "top_k", "live_only"};
    static constexpr Signature signature{"PyGraph.blast_radius()", names, 1};
    std::string qname;
    // When omitted, direction is "both", depth is 4, top_k stays empty so no limit is passed on,
    // and live_only is false.
    std::string direction = "both";
    std::uint64_t depth = 4;
    std::optional<std::uint64_t> top_k;
    bool live_only = false;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(qname), choice_arg(direction, blast_direction_names), unsigned_arg(depth),
                          optional_unsigned_arg(top_k), flag_arg(live_only)}))
        return nullptr;
    auto records = blast_radius(handle.graph, index_of(handle), qname, direction, depth, top_k, live_only);
    // A failed query raises ValueError with its own error text before any JSON is written;
    // json_result then handles only serialisation failures.
    if (!records) return raise_value_error(records.error());
    return json_result(write_json_array(std::span<const BlastRecord>(*records)));
}

PyObject* method_governing_docs(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    static constexpr const char* names[] = {"qname"};
    static constexpr Signature signature{"PyGraph.governing_docs()", names, 1};
    std::string qname;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(qname)})) return nullptr;
    auto hits = governing_docs(handle.graph, index_of(handle), qname);
    if (!hits) return raise_value_error(hits.error());
    return json_result(write_json_array(std::span<const NodeHit>(*hits)));
}

// Takes no arguments; coverage notes are built for the whole graph with caveat_language_name and
// returned as a JSON array.
PyObject* method_coverage(const MergedGraph& graph) {
    const auto notes = coverage(graph, caveat_language_name);
    return json_result(write_json_array(std::span<const CoverageNote>(notes)));
}

PyObject* method_cross_stack_trace(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
    static constexpr const char* names[] = {"feature", "depth"};
    static constexpr Signature signature{"PyGraph.cross_stack_trace()", names, 1};
    std::string feature;
    // The trace depth defaults to 6 when the caller gives none.
    std::uint64_t depth = 6;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(feature), unsigned_arg(depth)}))
        return nullptr;
    auto hops = cross_stack_trace(handle.graph, index_of(handle), feature, depth);
    if (!hops) return raise_value_error(hops.error());
    return json_result(write_json_array(std::span<const CrossStackHop>(*hops)));
}

PyObject* method_resolve(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    static constexpr const char* names[] = {"text", "kind", "top_k"};
    static constexpr Signature signature{"PyGraph.resolve()", names, 1};
    std::string text;
    // kind defaults to "auto" and must be one of signal_kind_names; top_k stays empty when
    // omitted.
    std::string kind = "auto";
    std::optional<std::uint64_t> top_k;
    if (!parse_arguments(signature, args, nargs, kwnames,
                         {text_arg(text), choice_arg(kind, signal_kind_names), optional_unsigned_arg(top_k)}))
        return nullptr;
    // resolve reports no error, so the hits go straight to JSON; an empty match gives "[]".
    const auto hits = resolve(handle.graph, index_of(handle), text, kind, top_k);
    return json_result(node_hits_to_json(hits));
}

PyObject* method_find_node(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    static constexpr const char* names[] = {"name"};
    static constexpr Signature signature{"PyGraph.find_node()", names, 1};
    std::string name;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(name)})) return nullptr;
    const auto id = find_node_by_name(handle.graph, index_of(handle), name);
    // Returns the matching node's id as an int, or None when find_node_by_name finds nothing.
    return id ? to_py_int(*id) : py_none();
}

PyObject* method_resolve_signal(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    static constexpr const char* names[] = {"text", "kind"};
    static constexpr Signature signature{"PyGraph.resolve_signal()", names, 1};
    std::string text;
    std::string kind = "auto";
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(text), choice_arg(kind, signal_kind_names)}))
        return nullptr;
    // Returns a Python list of the matched node ids, empty when nothing matches.
    return ids_to_list(resolve_signal(handle.graph, index_of(handle), text, kind));
}

PyObject* method_find_nodes_by_qname(const MergedGraph& graph, PyObject* const* args,
                                     Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"pattern"};
    static constexpr Signature signature{"PyGraph.find_nodes_by_qname()", names, 1};
    std::string pattern;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(pattern)}))
        return nullptr;
    // Works on the graph alone, without the handle's index, and returns the matching ids as a
    // list.
    return ids_to_list(find_nodes_by_qname(graph, pattern));
}

}  // namespace tarnwick::py
