/*
 * A Python type, PyGraph, that holds one merged graph and exposes read-only query methods on it.
 * Each method-table entry wraps an entry function in fast_method or plain_method. These take a
 * shared borrow on the instance's counter, then run the entry inside guarded, so C++ exceptions
 * become Python errors. The call_entry overloads hand the entry either the graph alone or the
 * whole GraphHandle, chosen by the entry's pointer type. Instances come only from new_pygraph,
 * which constructs the C++ members in memory from the type's tp_alloc slot. pygraph_dealloc
 * destroys those members, frees the memory through tp_free and drops the instance's reference to
 * its heap type.
 */
#include "binding/python/pygraph.h"

#include <atomic>
#include <new>
#include <utility>

#include "binding/graph_handle.h"
#include "binding/python/entries.h"
#include "binding/python/py_layer.h"

namespace tarnwick::py {
namespace {

// Instance layout: the interpreter's header comes first, so a PyObject* of this type can be cast
// to it. tp_alloc does not run C++ constructors, so handle and borrows are placement-constructed
// in new_pygraph and destroyed by hand in pygraph_dealloc.
struct PyGraphObject {
    PyObject_HEAD
    GraphHandle handle;
    // Shared-borrow counter: n > 0 while n method calls run; -1 would be an
    // exclusive borrow, which no method takes since none changes the graph.
    std::atomic<std::int64_t> borrows;
};

// Precondition: self must be an instance of the PyGraph type; the reinterpret_cast itself checks
// nothing.
PyGraphObject* as_pygraph(PyObject* self) { return reinterpret_cast<PyGraphObject*>(self); }

// Holds a shared borrow of the graph for one method call and releases it on
// every way out, errors and C++ exceptions included.
class SharedBorrow {
public:
    // When compare_exchange_weak fails, it reloads `current` with the value now stored, and the
    // loop re-runs the -1 test on that fresh value. A spurious failure therefore just retries.
    // With 2 calls running, current is 2 and the stored count becomes 3.
    explicit SharedBorrow(PyObject* self) : object_(as_pygraph(self)) {
        std::int64_t current = object_->borrows.load();
        do {
            if (current == -1) {
                // Clearing object_ makes held() false and stops the destructor from decrementing a
                // count this borrow never raised.
                PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
                object_ = nullptr;
                return;
            }
        } while (!object_->borrows.compare_exchange_weak(current, current + 1));
    }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    // Runs on every exit from the method wrapper, including after guarded has turned a C++
    // exception into a Python error, so the count always returns to its earlier value.
    ~SharedBorrow() {
        if (object_) object_->borrows.fetch_sub(1);
    }
    bool held() const { return object_ != nullptr; }
    // Valid only while held() is true; object_ is null otherwise.
    GraphHandle& handle() const { return object_->handle; }

private:
    PyGraphObject* object_;
};

using FastMethod = PyObject* (*)(const MergedGraph&, PyObject* const*, Py_ssize_t, PyObject*);
using PlainMethod = PyObject* (*)(const MergedGraph&);
using FastHandleMethod = PyObject* (*)(GraphHandle&, PyObject* const*, Py_ssize_t, PyObject*);

// Entries that query through the index receive the whole handle; the others
// only the graph.
PyObject* call_entry(FastMethod entry, GraphHandle& handle, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
    // Overload resolution on the template argument's function-pointer type picks this one for
    // entries declared with a MergedGraph parameter; they see only handle.graph.
    return entry(handle.graph, args, nargs, kwnames);
}
// Entries that take GraphHandle& get the whole handle, index included.
PyObject* call_entry(FastHandleMethod entry, GraphHandle& handle, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames) {
    return entry(handle, args, nargs, kwnames);
}
// Entries without arguments receive only the graph.
PyObject* call_entry(PlainMethod entry, GraphHandle& handle) { return entry(handle.graph); }

// Entry is a non-type template parameter, so each method gets its own wrapper with the exact
// signature the interpreter calls for METH_FASTCALL | METH_KEYWORDS. The borrow is taken outside
// guarded, so a refused borrow returns nullptr with its RuntimeError already set, and the borrow
// lives until the guarded call has returned.
template <auto Entry>
PyObject* fast_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
    SharedBorrow borrow(self);
    if (!borrow.held()) return nullptr;
    return guarded([&] { return call_entry(Entry, borrow.handle(), args, nargs, kwnames); });
}

// With METH_NOARGS, the interpreter passes a second argument that carries nothing, so it is
// ignored.
template <auto Entry>
PyObject* plain_method(PyObject* self, PyObject*) {
    SharedBorrow borrow(self);
    if (!borrow.held()) return nullptr;
    return guarded([&] { return call_entry(Entry, borrow.handle()); });
}

// PyMethodDef stores every function as PyCFunction. The cast through void(*)(void) only changes
// the stored pointer type, and the interpreter calls it back with the fastcall signature the flags
// name.
template <auto Entry>
PyMethodDef fast(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fast_method<Entry>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

// Same as fast, for methods declared METH_NOARGS; the wrapper must match the two-argument
// PyCFunction shape.
template <auto Entry>
PyMethodDef plain(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(plain_method<Entry>)),
            METH_NOARGS, doc};
}

// Each docstring starts with the text signature line, "--" and an empty
// line; the interpreter exposes the first part as __text_signature__.
PyMethodDef pygraph_methods[] = {
    plain<method_node_count>(
        "node_count",
        "node_count($self)\n--\n\n"
        "The number of nodes, summed over the repository graphs."),
    plain<method_edge_count>(
        "edge_count",
        "edge_count($self)\n--\n\n"
        "The number of edges: those of every repository graph plus the cross edges."),
    plain<method_cross_edge_count>(
        "cross_edge_count",
        "cross_edge_count($self)\n--\n\n"
        "The number of cross edges: the links the resolvers found across stacks\n"
        "and repositories, TESTS and DOCUMENTS edges within one repository\n"
        "included."),
    plain<method_dense_text>(
        "dense_text",
        "dense_text($self)\n--\n\n"
        "The whole graph as compact text for a language model: scopes, topology\n"
        "and one block per node with one-line previews of its cells."),
    plain<method_dense_text_full>(
        "dense_text_full",
        "dense_text_full($self)\n--\n\n"
        "Like dense_text(), but with whole cell bodies instead of one-line previews,\n"
        "for building model context that needs the real function bodies."),
    fast<method_dense_text_subset>(
        "dense_text_subset",
        "dense_text_subset($self, node_ids, full=False)\n--\n\n"
        "Render only the nodes of node_ids, with the structure that joins them.\n"
        "full=True keeps whole cell bodies. Meant for the top results of activate()."),
    fast<method_prose>(
        "prose",
        "prose($self, node_ids)\n--\n\n"
        "One readable block per node of node_ids: kind, qualified name, location and\n"
        "a preview of its documentation or code."),
    plain<method_nodes_json>(
        "nodes_json",
        "nodes_json($self)\n--\n\n"
        "Every node as a JSON array of {\"id\", \"kind\", \"name\", \"qname\",\n"
        "\"confidence\", \"path\", \"start_line\", \"end_line\"} records. kind is\n"
        "the node kind's number, which kind_names() names (query records such as\n"
        "blast_radius's give the name); the lines are 1-based, and null when the\n"
        "node has no location."),
    plain<method_edges_json>(
        "edges_json",
        "edges_json($self)\n--\n\n"
        "Every edge, cross edges last, as a JSON array of {\"from\", \"to\",\n"
        "\"category\"} records; label the categories with category_names()."),
    fast<method_neighbours>(
        "neighbours",
        "neighbours($self, node_id)\n--\n\n"
        "The outgoing edges of node_id as (target id, category number) pairs, in\n"
        "edge order; an id without outgoing edges gives an empty list."),
    fast<method_node_cells>(
        "node_cells",
        "node_cells($self, node_id)\n--\n\n"
        "Every cell of a node as (cell_type_id, payload); label the ids with\n"
        "cell_type_names(). Text and JSON payloads come back as their text, byte\n"
        "payloads as an empty text. An id that no node has gives an empty list;\n"
        "an id that several records share (files of one name in several\n"
        "languages) gives the cells of the first record nodes_json lists."),
    fast<method_activate>(
        "activate",
        "activate($self, seed_ids, top_k=None, profile=None)\n--\n\n"
        "Spreading activation from seed_ids. profile picks an edge-weight preset\n"
        "(\"default\", \"repair\", \"review\" or \"onboard\"; any other raises\n"
        "ValueError) for different agent tasks.\n"
        "Returns (id, score) pairs sorted by score and cut at top_k."),
    fast<method_blast_radius>(
        "blast_radius",
        "blast_radius($self, qname, direction=\"both\", depth=4, top_k=None, "
        "live_only=False)\n--\n\n"
        "The located, ranked closure around qname, in one call, along the edge\n"
        "categories CALLS, USES, DOCUMENTS, TESTS, INJECTS, HANDLED_BY, HTTP_CALLS,\n"
        "GRPC_CALLS, QUEUE_FLOWS, GRAPHQL_CALLS, WS_CONNECTS, EVENT_FLOWS,\n"
        "SHARES_SCHEMA, CLI_INVOKES, ACCESSES_DATA, INHERITS_FROM, RETURNS_TYPE,\n"
        "SHARES_DATA_ENTITY, SCHEDULES, READS_CONFIG, DEFINES_CONFIG,\n"
        "INFRA_REFERENCES, DEPENDS_ON and IMPLEMENTS, and no others. direction is\n"
        "\"forward\" (what the node affects), \"backward\" (what affects it) or\n"
        "\"both\". Each JSON record gives its node's kind by name (\"FUNCTION\"),\n"
        "the category of the edge that first reached it (\"reason\"), and whether\n"
        "the node is live: reachable along those categories from a ROUTE,\n"
        "GRPC_SERVICE, WS_HANDLER, EVENT_HANDLER, CLI_COMMAND or COMPONENT node, or\n"
        "from a function or method named main or whose name begins with test or\n"
        "Test. live_only=True keeps the live records only. \"file\" and \"line\" are\n"
        "null for a node of no file (a ROUTE, an ENDPOINT, a CONFIG_KEY). Raises\n"
        "ValueError when qname names no node."),
    fast<method_governing_docs>(
        "governing_docs",
        "governing_docs($self, qname)\n--\n\n"
        "The documentation sections that document qname, located: a JSON array of\n"
        "{\"id\", \"qname\", \"name\", \"kind\", \"score\", \"file\", \"line\"} records\n"
        "whose \"kind\" is the node kind's name."),
    plain<method_coverage>(
        "coverage",
        "coverage($self)\n--\n\n"
        "For the languages present, the known extraction caveats and how many edges\n"
        "of each flagged category exist, so that a caller can fall back to text\n"
        "search where extraction is known to be partial."),
    fast<method_cross_stack_trace>(
        "cross_stack_trace",
        "cross_stack_trace($self, feature, depth=6)\n--\n\n"
        "The ordered path from feature forward across service boundaries, each hop\n"
        "labelled with its mechanism and whether it crosses a service; mechanism\n"
        "and to_kind are names."),
    fast<method_resolve>(
        "resolve",
        "resolve($self, text, kind=\"auto\", top_k=None)\n--\n\n"
        "Turn a failure or change signal into the located nodes it points at, with\n"
        "scores, in resolution order: a JSON array of {\"id\", \"qname\", \"name\",\n"
        "\"kind\", \"score\", \"file\", \"line\"} records whose \"kind\" is the node\n"
        "kind's name. The kind argument is \"stacktrace\", \"diff\", \"test\" (test\n"
        "ids such as tests/test_a.py::test_x) or \"auto\" to detect it; any other\n"
        "raises ValueError."),
    fast<method_find_node>(
        "find_node",
        "find_node($self, name)\n--\n\n"
        "Resolve a simple name to one node id deterministically: among several\n"
        "nodes of that name the one with the highest degree wins."),
    fast<method_resolve_signal>(
        "resolve_signal",
        "resolve_signal($self, text, kind=\"auto\")\n--\n\n"
        "Turn a signal into seed node ids for activate(); kind is \"stacktrace\",\n"
        "\"test\", \"diff\" or \"auto\" (any other raises ValueError). Unresolvable\n"
        "parts are simply absent."),
    fast<method_find_nodes_by_qname>(
        "find_nodes_by_qname",
        "find_nodes_by_qname($self, pattern)\n--\n\n"
        "Substring search over qualified names; the result is sorted by node id, so\n"
        "repeated calls agree. An id that several records share (files of one name\n"
        "in several languages) is listed once per record."),
    fast<method_save_to>(
        "save_to",
        "save_to($self, dir)\n--\n\n"
        "Write the graph as a sharded store at dir, creating the directory when\n"
        "missing; shards whose content hash is unchanged are skipped. Concurrent\n"
        "saves into one directory, from threads or processes, take turns on the\n"
        "store's save.lock.\n\n"
        "Where the operating system refuses a step (permission, a directory where\n"
        "a file or the lock belongs, a full disk) the exception is an OSError\n"
        "whose errno says why and also a ValueError; other failures raise\n"
        "ValueError."),
    fast<method_save_to_default>(
        "save_to_default",
        "save_to_default($self, repo_path)\n--\n\n"
        "Save under the conventional store directory of the repository, where a\n"
        "later load looks for it; repo_path must be an existing directory.\n"
        "Concurrent saves into one directory, from threads or processes, take\n"
        "turns on the store's save.lock. Failures raise as save_to's do."),
#ifdef TARNWICK_TEST_HOOKS
    fast<method_test_raise_internal>("_raise_internal", "_raise_internal($self, kind)\n--\n\n"),
#endif
    {nullptr, nullptr, 0, nullptr},
};

// Py_TYPE is read before freeing because self's memory is gone afterwards. The C++ members are
// destroyed in the reverse order of their construction in new_pygraph. The final Py_DECREF
// balances the reference that an instance of a heap type holds on its type.
void pygraph_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyGraphObject* object = as_pygraph(self);
    object->borrows.~atomic();
    object->handle.~GraphHandle();
    // Memory is released through the type's own tp_free slot, matching the tp_alloc slot
    // new_pygraph allocated with.
    auto free_instance = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_instance(self);
    Py_DECREF(type);
}

// No Py_tp_new slot is given, and the spec sets Py_TPFLAGS_DISALLOW_INSTANTIATION, so Python code
// cannot construct a PyGraph.
PyType_Slot pygraph_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(pygraph_dealloc)},
    {Py_tp_methods, pygraph_methods},
    {Py_tp_doc, const_cast<char*>(
                    "One built or loaded code-knowledge graph, made only by generate,\n"
                    "generate_many and load_from_gmap. Every method is read-only.")},
    {0, nullptr},
};

// "builtins." makes __module__ "builtins" and __name__ "PyGraph". Not a base
// type, and not instantiable from Python: instances come only from the
// module functions that build or load a graph.
PyType_Spec pygraph_spec = {
    "builtins.PyGraph",
    static_cast<int>(sizeof(PyGraphObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    pygraph_slots,
};

}  // namespace

// The static keeps the type's reference for the life of the process. When PyType_FromSpec fails,
// type stays null, nullptr is returned with the error set, and the next call tries again.
PyTypeObject* pygraph_type() {
    // Created once per process and shared by every module object; the
    // interpreter lock serialises the first creation.
    static PyObject* type = nullptr;
    if (!type) type = PyType_FromSpec(&pygraph_spec);
    return reinterpret_cast<PyTypeObject*>(type);
}

// graph is moved from only after allocation succeeds. On a nullptr return, with the error set, the
// caller's graph is still intact. The result is a new reference with a borrow count of 0 and a
// null second handle member.
PyObject* new_pygraph(MergedGraph&& graph) {
    PyTypeObject* type = pygraph_type();
    if (!type) return nullptr;
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = allocate(type, 0);
    if (!self) return nullptr;
    PyGraphObject* object = as_pygraph(self);
    // Placement new is needed because tp_alloc returns raw storage; assigning to an unconstructed
    // GraphHandle would be undefined behaviour.
    new (&object->handle) GraphHandle{std::move(graph), nullptr};
    new (&object->borrows) std::atomic<std::int64_t>(0);
    return self;
}

// Reads the graph directly without taking a borrow; self must be a PyGraph instance.
const MergedGraph& graph_of(PyObject* self) { return as_pygraph(self)->handle.graph; }

// The current count: 0 when no method call is running on the object, n while n calls are in
// progress.
std::int64_t borrow_count_of(PyObject* self) { return as_pygraph(self)->borrows.load(); }

}  // namespace tarnwick::py
