// What each module object keeps for the calls made through it: the
// exception classes its exec step made. PyGraph's class is shared by every
// module object, so its methods reach the module as an import finds it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tarnwick::py {

// The exception class of a step the operating system refused, for
// os_class (the OSError subclass Python picks for the error number,
// PermissionError for EACCES): a subclass of os_class and of ValueError
// named "tarnwick_py.Store{os_class name}", an attribute of the module (the
// one of OSError for a subclass the module has none of), whose instances
// pickle and copy with their errno. A new reference, or nullptr with the
// error set.
PyObject* system_failure_type(PyObject* os_class);

}  // namespace tarnwick::py
