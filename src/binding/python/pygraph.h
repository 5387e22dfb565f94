// The PyGraph class: a Python handle that owns one MergedGraph for its whole
// life and lends it read-only to each method call.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "model/repo_graph.h"

namespace tarnwick::py {

// The PyGraph type (borrowed), created once per process on first use; nullptr
// with the error set when it cannot be created.
PyTypeObject* pygraph_type();

// A new PyGraph owning `graph`; nullptr with the error set on failure (the
// graph is then dropped).
PyObject* new_pygraph(MergedGraph&& graph);

// The graph owned by a PyGraph instance.
const MergedGraph& graph_of(PyObject* self);

// The current shared-borrow count of a PyGraph instance (0 between calls).
std::int64_t borrow_count_of(PyObject* self);

}  // namespace tarnwick::py
