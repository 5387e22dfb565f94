// Every Python-facing entry of the module, one C++ function each, grouped by
// the file that implements it. The method tables in module.cpp and
// pygraph.cpp point at these through small wrappers.
//
// Usage notes for the area files:
// - Four uniform shapes:
//     module function with parameters:  PyObject* (PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
//     module function without:          PyObject* ()
//     PyGraph method with parameters:   PyObject* (const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
//     PyGraph method without:           PyObject* (const MergedGraph& graph)
//   A method that queries through the graph's index takes `GraphHandle& handle`
//   in place of the graph and reads the index with `index_of(handle)`.
// - The wrappers already run every entry inside `guarded` (py_layer.h) and,
//   for methods, hold the graph's shared borrow for the whole call and pass
//   the owned graph by const reference. Entries only parse their arguments
//   with `parse_arguments`, call the core and build the result.
// - Each entry parses its arguments first (names, defaults and kinds are
//   the module's interface: change them only with the stubs file).
// - Return a new reference, or nullptr with a Python error set.
// - A function that returns a graph moves its MergedGraph into
//   `new_pygraph` (pygraph.h). Warnings go through `print_diagnostic`
//   (io/diagnostic_line.h), straight to the process's standard error.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/graph_handle.h"
#include "engine/parse_cache.h"
#include "model/repo_graph.h"
#include "store/sharded_store.h"

namespace tarnwick::py {

// ---- engine_entries.cpp
PyObject* entry_generate(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* entry_generate_many(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* entry_parse_file_to_json(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_node_count(const MergedGraph& graph);
PyObject* method_edge_count(const MergedGraph& graph);
PyObject* method_cross_edge_count(const MergedGraph& graph);
PyObject* method_nodes_json(const MergedGraph& graph);
PyObject* method_edges_json(const MergedGraph& graph);

// ---- store_entries.cpp
PyObject* entry_load_from_gmap(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* entry_default_gmap_dir(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* entry_is_stale(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_save_to(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);
PyObject* method_save_to_default(const MergedGraph& graph, PyObject* const* args,
                                 Py_ssize_t nargs, PyObject* kwnames);

// ---- query_entries.cpp
PyObject* method_neighbours(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames);
PyObject* method_node_cells(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames);
PyObject* method_activate(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames);
PyObject* method_blast_radius(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames);
PyObject* method_governing_docs(GraphHandle& handle, PyObject* const* args,
                                Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_coverage(const MergedGraph& graph);
PyObject* method_cross_stack_trace(GraphHandle& handle, PyObject* const* args,
                                   Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_resolve(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);
PyObject* method_find_node(GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames);
PyObject* method_resolve_signal(GraphHandle& handle, PyObject* const* args,
                                Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_find_nodes_by_qname(const MergedGraph& graph, PyObject* const* args,
                                     Py_ssize_t nargs, PyObject* kwnames);

// ---- text_entries.cpp
PyObject* method_dense_text(const MergedGraph& graph);
PyObject* method_dense_text_full(const MergedGraph& graph);
PyObject* method_dense_text_subset(const MergedGraph& graph, PyObject* const* args,
                                   Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_prose(const MergedGraph& graph, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames);

// ---- vocabulary_entries.cpp
PyObject* entry_kind_names();
PyObject* entry_category_names();
PyObject* entry_cell_type_names();
PyObject* entry_version();

// ---- test_hook_entries.cpp (only with TARNWICK_TEST_HOOKS)
#ifdef TARNWICK_TEST_HOOKS
PyObject* entry_test_raise_internal(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* entry_test_empty_graph();
PyObject* entry_test_borrow_count(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* method_test_raise_internal(const MergedGraph& graph, PyObject* const* args,
                                     Py_ssize_t nargs, PyObject* kwnames);
// Ends the process at once, as a kill would, after the save step named by
// TARNWICK_TEST_STOP_SAVE_AT; sends it Ctrl-C after the one named by
// TARNWICK_TEST_INTERRUPT_SAVE_AT; fails the save after the one named by
// TARNWICK_TEST_FAIL_SAVE_AT, as the system refusing its next step would.
bool stop_save_at_test_step(int step);
inline constexpr SaveStepFn save_step_hook = stop_save_at_test_step;
// The same after the parse cache save step named by
// TARNWICK_TEST_STOP_CACHE_SAVE_AT (TARNWICK_TEST_INTERRUPT_CACHE_SAVE_AT).
void stop_cache_save_at_test_step(int step);
inline constexpr CacheStepFn cache_step_hook = stop_cache_save_at_test_step;
#else
inline constexpr SaveStepFn save_step_hook = nullptr;
inline constexpr CacheStepFn cache_step_hook = nullptr;
#endif

}  // namespace tarnwick::py
