// What each module object keeps for the calls made through it: the
// exception classes made on first use. PyGraph's class is shared by every
// module object, so its methods reach the module as an import finds it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tarnwick::py {

// The exception class of a step the operating system refused, for
// os_class (an OSError subclass, PermissionError for EACCES): a subclass of
// os_class and of ValueError named "tarnwick_py.Store{os_class name}", made
// on first use and kept in the module's state. A new reference, or nullptr
// with the error set.
PyObject* system_failure_type(PyObject* os_class);

}  // namespace tarnwick::py
