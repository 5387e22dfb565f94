// Minimal module frame; the binding layer replaces this.
#include <Python.h>

static PyModuleDef_Slot slots[] = {{0, nullptr}};
static PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "tarnwick_py", "", 0, nullptr,
                                 slots, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit_tarnwick_py(void) { return PyModuleDef_Init(&module_def); }
