// Test-only triggers, compiled in only when TARNWICK_TEST_HOOKS is set: they
// reach the failure paths that no real input reaches (a C++ exception inside
// a call, an allocation failure) and expose the borrow counter.
#ifdef TARNWICK_TEST_HOOKS

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "binding/python/entries.h"
#include "binding/python/py_layer.h"
#include "binding/python/pygraph.h"

namespace tarnwick::py {
namespace {

// Throws the C++ failure named by `kind`; ValueError for an unknown kind.
PyObject* throw_failure(const std::string& kind) {
    if (kind == "exception") throw std::runtime_error("triggered internal failure");
    if (kind == "bad_alloc") throw std::bad_alloc();
    if (kind == "non_standard") throw 42;
    return raise_value_error("unknown failure kind: " + kind);
}

bool convert_pygraph(PyObject* value, const ArgTarget& self, const ArgName&) {
    PyTypeObject* type = pygraph_type();
    if (!type) return false;
    if (!PyObject_TypeCheck(value, type)) {
        PyErr_SetString(PyExc_TypeError, "a PyGraph is needed");
        return false;
    }
    *static_cast<PyObject**>(self.target) = value;
    return true;
}

}  // namespace

namespace {

void stop_at_step_named_by(const char* variable, int step) {
    const char* value = std::getenv(variable);
    if (value != nullptr && std::atoi(value) == step) ::_exit(86);
}

// Sends the process the Ctrl-C signal after the step named by `variable`:
// Python's handler notes it, and the next stop check hears it.
void interrupt_at_step_named_by(const char* variable, int step) {
    const char* value = std::getenv(variable);
    if (value != nullptr && std::atoi(value) == step) (void)::raise(SIGINT);
}

}  // namespace

bool stop_save_at_test_step(int step) {
    stop_at_step_named_by("TARNWICK_TEST_STOP_SAVE_AT", step);
    interrupt_at_step_named_by("TARNWICK_TEST_INTERRUPT_SAVE_AT", step);
    const char* failing = std::getenv("TARNWICK_TEST_FAIL_SAVE_AT");
    return failing == nullptr || std::atoi(failing) != step;
}

void stop_cache_save_at_test_step(int step) {
    stop_at_step_named_by("TARNWICK_TEST_STOP_CACHE_SAVE_AT", step);
    interrupt_at_step_named_by("TARNWICK_TEST_INTERRUPT_CACHE_SAVE_AT", step);
}

PyObject* entry_test_raise_internal(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"kind"};
    static constexpr Signature signature{"_raise_internal()", names, 1};
    std::string kind;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(kind)})) return nullptr;
    return throw_failure(kind);
}

PyObject* entry_test_empty_graph() { return new_pygraph(MergedGraph{}); }

PyObject* entry_test_borrow_count(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* names[] = {"graph"};
    static constexpr Signature signature{"_borrow_count()", names, 1};
    PyObject* graph = nullptr;
    if (!parse_arguments(signature, args, nargs, kwnames, {ArgTarget{convert_pygraph, &graph}}))
        return nullptr;
    return PyLong_FromLongLong(borrow_count_of(graph));
}

PyObject* method_test_raise_internal(const MergedGraph&, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
    static constexpr const char* names[] = {"kind"};
    static constexpr Signature signature{"PyGraph._raise_internal()", names, 1};
    std::string kind;
    if (!parse_arguments(signature, args, nargs, kwnames, {text_arg(kind)})) return nullptr;
    return throw_failure(kind);
}

}  // namespace tarnwick::py

#endif  // TARNWICK_TEST_HOOKS
