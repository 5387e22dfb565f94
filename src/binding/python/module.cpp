// Module frame: multi-phase initialisation with one exec step that adds the
// module functions and the PyGraph class, recording each name in __all__.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "binding/python/entries.h"
#include "binding/python/module_state.h"
#include "binding/python/py_layer.h"
#include "binding/python/pygraph.h"

namespace tarnwick::py {
namespace {

using FastFunction = PyObject* (*)(PyObject* const*, Py_ssize_t, PyObject*);
using PlainFunction = PyObject* (*)();

template <FastFunction Entry>
PyObject* fast_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&] { return Entry(args, nargs, kwnames); });
}

template <PlainFunction Entry>
PyObject* plain_function(PyObject*, PyObject*) {
    return guarded([&] { return Entry(); });
}

template <FastFunction Entry>
PyMethodDef fast(const char* name, const char* doc) {
    return {name,
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fast_function<Entry>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

template <PlainFunction Entry>
PyMethodDef plain(const char* name, const char* doc) {
    return {name,
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(plain_function<Entry>)),
            METH_NOARGS, doc};
}

// In registration order; each docstring starts with the text signature line,
// "--" and an empty line.
PyMethodDef module_functions[] = {
    fast<entry_generate>(
        "generate",
        "generate(repo_path, incremental=True)\n--\n\n"
        "Build the graph of one repository.\n\n"
        "incremental=True (the default) reuses the per-file parse cache kept beside\n"
        "the stored graph, so unchanged files are not parsed again; the result equals\n"
        "a clean build. incremental=False forces a full parse and deletes the cache\n"
        "file, so the next incremental build starts cold. An incremental build\n"
        "prints one line on standard error, \"[incremental] reused R, reparsed P,\n"
        "evicted E (parse cache)\": code files taken from the cache, parsed, and\n"
        "dropped from it because the build no longer reads them.\n\n"
        "Returns a PyGraph. The graph is also saved into the repository, in\n"
        "default_gmap_dir(repo_path) (<repo_path>/.ai/tarnwick), where its parse\n"
        "cache is kept as well; set VESK_NO_PERSIST=1 to skip that save."),
    fast<entry_generate_many>(
        "generate_many",
        "generate_many(repo_paths)\n--\n\n"
        "Build one graph from several repository paths. Each path gets its own\n"
        "repository id, so the cross-repository resolvers pair producers and\n"
        "consumers across them."),
    fast<entry_parse_file_to_json>(
        "parse_file_to_json",
        "parse_file_to_json(source, path, lang)\n--\n\n"
        "Parse one file's text (path relative to its repository) and return its\n"
        "nodes as a JSON array of {\"id\", \"kind\", \"name\", \"qname\",\n"
        "\"confidence\"} records; kind is the node kind's number, which\n"
        "kind_names() names. lang is one of \"python\", \"typescript\" (or\n"
        "\"js\"), \"react\", \"angular\", \"vue\", \"go\", \"java\" (Java, and\n"
        "Kotlin read with the Java grammar, which leaves out its data classes,\n"
        "objects and top-level functions), \"csharp\", \"php\", \"ruby\", \"rust\",\n"
        "\"swift\", \"scala\", \"elixir\", \"dart\", \"clojure\", \"c_cpp\",\n"
        "\"terraform\", \"solidity\".\n\n"
        "The calling thread keeps up to 8 MiB of the parser's pages for its next\n"
        "parse, and the C library's allocator much of what the parse freed, until\n"
        "the thread ends."),
    fast<entry_load_from_gmap>(
        "load_from_gmap",
        "load_from_gmap(dir)\n--\n\n"
        "Load a graph stored by PyGraph.save_to or PyGraph.save_to_default; dir must\n"
        "hold \"manifest.json\" and the shard files. The loaded graph answers every\n"
        "method as a freshly generated one does, except that the repository graphs'\n"
        "property sets are empty (they are not stored).\n\n"
        "A store that is damaged or is none (a shard whose content hash does not\n"
        "match, a missing shard, a manifest that does not parse) raises ValueError.\n"
        "Where the operating system refuses to read a file of the store\n"
        "(permission, a directory where a file belongs, a read error) the\n"
        "exception is an OSError whose errno says why (PermissionError for\n"
        "EACCES, FileNotFoundError when dir or its manifest is missing) and also a\n"
        "ValueError; the store itself may be sound."),
    fast<entry_default_gmap_dir>(
        "default_gmap_dir",
        "default_gmap_dir(repo_path)\n--\n\n"
        "The conventional store directory of a repository, where a caller looks for\n"
        "a cached graph."),
    fast<entry_is_stale>(
        "is_stale",
        "is_stale(gmap_dir, repo_path)\n--\n\n"
        "Whether the stored graph may be older than the repository: true when\n"
        "nothing usable of this engine version is stored, or when a file or a\n"
        "folder under repo_path (repo_path included) was modified after the\n"
        "store's manifest.json. A folder's time shows an entry added, removed or\n"
        "renamed in it. It skips what a build does not read, as the build\n"
        "skips it: folders named .git, .svn, .hg, .idea or .vscode, the\n"
        "regions (build output such as dist or target, dependency trees such\n"
        "as node_modules or .venv, folders the root .gitignore names, folders\n"
        "of hashed bundle files), the store's own folder (.ai/tarnwick, and\n"
        ".ai while it holds nothing else), and symbolic links; any other .ai\n"
        "folder counts. The save after generate dates the manifest to when\n"
        "the build began reading the tree, whether it wrote the store or found\n"
        "it current. A repo_path that generate refuses raises the same\n"
        "ValueError."),
    plain<entry_kind_names>(
        "kind_names",
        "kind_names()\n--\n\n"
        "The canonical [(id, name)] table of node kinds, to decode the kind numbers\n"
        "of nodes_json and parse_file_to_json without a table of one's own (the\n"
        "query records give the kind's name)."),
    plain<entry_category_names>(
        "category_names",
        "category_names()\n--\n\n"
        "The canonical [(id, name)] table of edge categories, to decode the category\n"
        "numbers of edges_json without a table of one's own."),
    plain<entry_cell_type_names>(
        "cell_type_names",
        "cell_type_names()\n--\n\n"
        "The canonical [(id, name)] table of cell types, to decode the cell-type\n"
        "numbers of node_cells without a table of one's own."),
    plain<entry_version>("version",
                         "version()\n--\n\n"
                         "The engine's version text, as written into stored graphs and parse\n"
                         "caches."),
    {nullptr, nullptr, 0, nullptr},
};

#ifdef TARNWICK_TEST_HOOKS
// Hidden functions of test builds: set as attributes, never listed in __all__.
PyMethodDef test_hook_functions[] = {
    fast<entry_test_raise_internal>("_raise_internal", "_raise_internal(kind)\n--\n\n"),
    plain<entry_test_empty_graph>("_empty_graph", "_empty_graph()\n--\n\n"),
    fast<entry_test_borrow_count>("_borrow_count", "_borrow_count(graph)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
#endif

// The state of one module object.
struct ModuleState {
    // OSError subclass -> its subclass that is a ValueError too
    // (system_failure_type), made by the exec step.
    PyObject* system_failure_types;
};

ModuleState* state_of(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

int traverse_module(PyObject* module, visitproc visit, void* arg) {
    if (ModuleState* state = state_of(module)) Py_VISIT(state->system_failure_types);
    return 0;
}

int clear_module(PyObject* module) {
    if (ModuleState* state = state_of(module)) Py_CLEAR(state->system_failure_types);
    return 0;
}

void free_module(void* module) { clear_module(static_cast<PyObject*>(module)); }

constexpr const char* system_failure_doc =
    "A file of a store could not be read or written: the operating system\n"
    "refused the step (errno says why: permission, a directory where a file\n"
    "belongs, a read or write error). The store itself may be sound. Also a\n"
    "ValueError, so code catching ValueError for store failures still catches\n"
    "it; a damaged store raises a plain ValueError, never an OSError.";

// The module's __all__ list (borrowed), created empty when missing.
PyObject* all_list(PyObject* module) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    if (!dict) return nullptr;
    PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
    if (!all) {
        if (PyErr_Occurred()) return nullptr;
        PyRef fresh(PyList_New(0));
        if (!fresh || PyDict_SetItemString(dict, "__all__", fresh.get()) != 0) return nullptr;
        return PyDict_GetItemString(dict, "__all__");
    }
    if (!PyList_Check(all)) {
        PyErr_SetString(PyExc_TypeError, "`__all__` must be a list");
        return nullptr;
    }
    return all;
}

// Sets `name` on the module and, when `listed`, appends it to __all__.
int add_named(PyObject* module, PyObject* name, PyObject* value, bool listed) {
    if (listed) {
        PyObject* all = all_list(module);
        if (!all || PyList_Append(all, name) != 0) return -1;
    }
    return PyObject_SetAttr(module, name, value);
}

int add_functions(PyObject* module, PyMethodDef* functions, bool listed) {
    PyRef module_name(PyModule_GetNameObject(module));
    if (!module_name) return -1;
    for (PyMethodDef* def = functions; def->ml_name; ++def) {
        PyRef function(PyCFunction_NewEx(def, module, module_name.get()));
        if (!function) return -1;
        PyRef name(PyObject_GetAttrString(function.get(), "__name__"));
        if (!name) return -1;
        if (!PyUnicode_Check(name.get())) {
            PyErr_SetString(PyExc_TypeError, "function name must be a str");
            return -1;
        }
        if (add_named(module, name.get(), function.get(), listed) != 0) return -1;
    }
    return 0;
}

// The OSError subclasses Python picks for an error number, as
// OSError(errno, text) does, and OSError itself for every other number.
std::vector<PyObject*> os_error_classes() {
    return {PyExc_OSError,          PyExc_BlockingIOError,         PyExc_BrokenPipeError,
            PyExc_ChildProcessError, PyExc_ConnectionAbortedError, PyExc_ConnectionRefusedError,
            PyExc_ConnectionResetError, PyExc_FileExistsError,     PyExc_FileNotFoundError,
            PyExc_InterruptedError, PyExc_IsADirectoryError,       PyExc_NotADirectoryError,
            PyExc_PermissionError,  PyExc_ProcessLookupError,      PyExc_TimeoutError};
}

// An OSError made from its message alone has no errno, so pickle and copy,
// which make an instance again from its class and arguments, would lose it:
// the state they restore carries the OSError's fields that are set beside
// the instance's own attributes (those left None are left out).
PyObject* reduce_system_failure(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        PyRef arguments(PyObject_GetAttrString(self, "args"));
        PyRef attributes(PyObject_GetAttrString(self, "__dict__"));
        if (!arguments || !attributes) return nullptr;
        PyRef state(PyDict_Copy(attributes.get()));
        if (!state) return nullptr;
        for (const char* field : {"errno", "strerror", "filename", "filename2"}) {
            PyRef value(PyObject_GetAttrString(self, field));
            if (!value) return nullptr;
            if (value.get() != Py_None && PyDict_SetItemString(state.get(), field, value.get()) != 0) return nullptr;
        }
        return PyTuple_Pack(3, reinterpret_cast<PyObject*>(Py_TYPE(self)), arguments.get(), state.get());
    });
}

PyMethodDef reduce_system_failure_def = {"__reduce__", reduce_system_failure, METH_NOARGS,
                                         "The class, arguments and state that pickle and copy make it again from."};

// A failure made from its message alone reads as that message, whatever
// fields are set beside it (OSError's own str() turns to "[Errno 13]
// Permission denied: '{filename}'" once strerror and filename are set); one
// made as OSError(errno, strerror, filename) reads as OSError's does.
PyObject* str_system_failure(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        PyRef arguments(PyObject_GetAttrString(self, "args"));
        if (!arguments) return nullptr;
        if (PyTuple_Check(arguments.get()) && PyTuple_Size(arguments.get()) == 1) {
            return PyObject_Str(PyTuple_GetItem(arguments.get(), 0));
        }
        PyRef os_str(PyObject_GetAttrString(PyExc_OSError, "__str__"));
        if (!os_str) return nullptr;
        return PyObject_CallFunctionObjArgs(os_str.get(), self, nullptr);
    });
}

PyMethodDef str_system_failure_def = {
    "__str__", str_system_failure, METH_NOARGS,
    "The message it was made from (OSError's own text when made from errno and strerror)."};

// The class of failures the system refused for os_class: a subclass of it
// and of ValueError, named "Store" and os_class's name in the module, with a
// __reduce__ that keeps its fields and a __str__ that keeps its message.
PyObject* new_system_failure_type(PyObject* os_class) {
    PyRef os_name(PyType_GetName(reinterpret_cast<PyTypeObject*>(os_class)));
    if (!os_name) return nullptr;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(os_name.get(), &size);
    if (!utf8) return nullptr;
    const std::string name = "tarnwick_py.Store" + std::string(utf8, static_cast<std::size_t>(size));
    PyRef bases(PyTuple_Pack(2, os_class, PyExc_ValueError));
    if (!bases) return nullptr;
    PyRef type(PyErr_NewExceptionWithDoc(name.c_str(), system_failure_doc, bases.get(), nullptr));
    if (!type) return nullptr;
    for (PyMethodDef* def : {&reduce_system_failure_def, &str_system_failure_def}) {
        PyRef method(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(type.get()), def));
        if (!method || PyObject_SetAttrString(type.get(), def->ml_name, method.get()) != 0) return nullptr;
    }
    return type.release();
}

// Every exception class of the module's own is an attribute of the module
// under its name, so `except tarnwick_py.StorePermissionError` works and
// pickle finds the class of an instance (an error raised in a worker
// process reaches its caller as itself). None is listed in __all__.
int add_exception_classes(PyObject* module, ModuleState& state) {
    for (PyObject* os_class : os_error_classes()) {
        PyRef type(new_system_failure_type(os_class));
        if (!type || PyDict_SetItem(state.system_failure_types, os_class, type.get()) != 0) return -1;
        PyRef name(PyObject_GetAttrString(type.get(), "__name__"));
        if (!name || add_named(module, name.get(), type.get(), false) != 0) return -1;
    }
    PyObject* internal = internal_error_type();
    if (!internal) return -1;
    return PyObject_SetAttrString(module, "InternalError", internal);
}

int exec_module(PyObject* module) {
    return guarded_status([&]() -> int {
        if (!PyModule_Check(module)) {
            PyErr_SetString(PyExc_TypeError, "the exec step needs a module object");
            return -1;
        }
        ModuleState* state = state_of(module);
        if (!state) return -1;
        state->system_failure_types = PyDict_New();
        if (!state->system_failure_types) return -1;
        if (add_functions(module, module_functions, true) != 0) return -1;
        PyTypeObject* type = pygraph_type();
        if (!type) return -1;
        PyRef name(PyUnicode_FromString("PyGraph"));
        if (!name) return -1;
        if (add_named(module, name.get(), reinterpret_cast<PyObject*>(type), true) != 0)
            return -1;
        if (add_exception_classes(module, *state) != 0) return -1;
#ifdef TARNWICK_TEST_HOOKS
        if (add_functions(module, test_hook_functions, false) != 0) return -1;
#endif
        return 0;
    });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

constexpr const char* module_doc =
    "Turns source repositories into a typed code-knowledge graph and answers\n"
    "questions about it.\n\n"
    "generate() and generate_many() build a graph, load_from_gmap() loads a\n"
    "stored one; every question is a method of the PyGraph they return.\n"
    "Every path argument takes a str or an os.PathLike such as pathlib.Path.\n"
    "Stored positions, query records (blast_radius, resolve, ...) and the\n"
    "dense text's :position lines count lines from 0; nodes_json, prose and the\n"
    "endpoint-hit and Go route payloads (:hit, :method) count them from 1.";

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tarnwick_py",
    module_doc,
    sizeof(ModuleState),
    nullptr,
    module_slots,
    traverse_module,
    clear_module,
    free_module,
};

// A new reference to the exception class kept for os_class in `types`;
// the one of OSError for a subclass the module has none of.
PyObject* kept_system_failure_type(PyObject* types, PyObject* os_class) {
    PyObject* known = PyDict_GetItemWithError(types, os_class);
    if (!known && !PyErr_Occurred()) known = PyDict_GetItemWithError(types, PyExc_OSError);
    if (!known) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "tarnwick_py has no class for this failure");
        return nullptr;
    }
    Py_INCREF(known);
    return known;
}

}  // namespace

PyObject* system_failure_type(PyObject* os_class) {
    PyRef module(PyImport_ImportModule("tarnwick_py"));
    if (!module) return nullptr;
    ModuleState* state = PyModule_Check(module.get()) && PyModule_GetDef(module.get()) == &module_def
                             ? state_of(module.get())
                             : nullptr;
    if (!state || !state->system_failure_types) {
        PyErr_Clear();
        PyErr_SetString(PyExc_ImportError, "tarnwick_py is not the module this call belongs to");
        return nullptr;
    }
    return kept_system_failure_type(state->system_failure_types, os_class);
}

}  // namespace tarnwick::py

PyMODINIT_FUNC PyInit_tarnwick_py(void) { return PyModuleDef_Init(&tarnwick::py::module_def); }
