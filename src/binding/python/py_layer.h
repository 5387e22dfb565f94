// The small layer between the interpreter's limited C API and our C++ code:
// argument binding with the exact TypeError texts callers see, conversions
// of Python values into C++ values, result builders, and the guard that
// keeps every C++ exception on this side of the interpreter boundary.
//
// Usage notes for the entry files (engine_, store_, query_, text_entries.cpp):
//
//   PyObject* entry_generate(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
//       static constexpr const char* names[] = {"repo_path", "incremental"};
//       static constexpr Signature sig{"generate()", names, 1};   // 1 = required count
//       std::string repo_path;
//       bool incremental = true;                                  // the default
//       if (!parse_arguments(sig, args, nargs, kwnames,
//                            {path_arg(repo_path), flag_arg(incremental)}))
//           return nullptr;                                       // TypeError is set
//       ... call the C++ core ...
//       if (!result) return raise_value_error(result.error());
//       return to_py_str(text);
//   }
//
// - Targets are listed in parameter order; a target whose argument is omitted
//   keeps the value it had, so initialise each one with its default.
// - `optional_*_arg` accept None (the target stays std::nullopt).
// - Every builder returns a new reference, or nullptr with the Python error
//   set. `to_py_list` stops at the first failure and frees what it built.
// - Entries are called inside `guarded` by the method tables (module.cpp,
//   pygraph.cpp), so a C++ exception never reaches the interpreter: a
//   ResourceShortage becomes OSError or MemoryError, bad_alloc MemoryError,
//   anything else tarnwick_py.InternalError. Expected
//   failures are still values (Result) turned into ValueError, never throws.
// - The interpreter lock is held for the whole call; never release it and
//   never start threads.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/resource_shortage.h"

namespace tarnwick::py {

// ---------------------------------------------------------------- arguments

// The shape of one function or method: its display name as error messages
// show it ("generate()" or "PyGraph.blast_radius()"), its parameter names in
// order, and how many leading parameters are required. Every parameter is
// positional-or-keyword.
struct Signature {
    const char* display;
    std::span<const char* const> names;
    std::size_t required;
};

// Where a value came from, for the messages of its errors: a parameter, or
// one item of a sequence given for it ("repo_paths[2]").
struct ArgName {
    const char* parameter;
    std::optional<std::size_t> item;
};

// A conversion of one argument into a C++ target. Returns false with the
// Python error set. Made by the *_arg functions below; `choices` lists the
// texts a choice argument accepts.
struct ArgTarget {
    bool (*convert)(PyObject* value, const ArgTarget& self, const ArgName& name);
    void* target;
    std::span<const std::string_view> choices = {};
};

// str (subclasses too) -> UTF-8 bytes.
ArgTarget text_arg(std::string& target);
// A file system path: str or os.PathLike[str] (turned into str as
// os.fspath does), never empty; bytes are refused. The str is encoded as
// os.fsencode does (the file-system encoding, surrogate escapes back to
// their bytes), so the target holds the bytes the system names the file
// by, which need not be UTF-8. An empty path raises ValueError "<name> must
// not be empty".
ArgTarget path_arg(std::string& target);
// A str that is one of `choices`, compared byte for byte; any other raises
// ValueError "<name> must be a|b|c, got `text`".
ArgTarget choice_arg(std::string& target, std::span<const std::string_view> choices);
// Exactly True or False, or NumPy's bool scalar; an int such as 1 is refused.
ArgTarget flag_arg(bool& target);
// int or any object with __index__; a negative value raises ValueError
// "<name> must not be negative, got -1", a too large one OverflowError,
// which passes through unchanged.
ArgTarget unsigned_arg(std::uint64_t& target);
// A non-empty collections.abc.Sequence of paths as path_arg takes them (a
// str or os.PathLike itself is refused with a TypeError asking for a list of
// paths); an empty sequence raises ValueError "<name> must
// not be empty", an empty item "<name>[i] must not be empty".
ArgTarget path_list_arg(std::vector<std::string>& target);
// Any collections.abc.Sequence of unsigned integers; a str is refused.
ArgTarget unsigned_list_arg(std::vector<std::uint64_t>& target);
// None or the plain form.
ArgTarget optional_choice_arg(std::optional<std::string>& target, std::span<const std::string_view> choices);
ArgTarget optional_unsigned_arg(std::optional<std::uint64_t>& target);

// Binds the vectorcall arguments to the signature and converts each given
// one into its target (targets in parameter order, one per parameter).
// Returns false with TypeError, or the ValueError of a value out of its
// range, or the conversion's own error set.
bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::initializer_list<ArgTarget> targets);

// ------------------------------------------------------------------ results

// Owns one reference; releases it unless handed on with release().
class PyRef {
public:
    PyRef() = default;
    explicit PyRef(PyObject* owned) : object_(owned) {}
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }
    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// Texts become str; bytes that are not valid UTF-8 are replaced by U+FFFD.
PyObject* to_py_str(std::string_view text);
// A path's bytes become the str os.fsdecode gives for them, so the str
// names the same file when passed back.
PyObject* to_py_path(std::string_view path);
PyObject* to_py_int(std::uint64_t value);
PyObject* to_py_float(double value);
PyObject* to_py_bool(bool value);
PyObject* py_none();
// A new 2-tuple; steals both references (either may be nullptr: then the
// other is released and nullptr returned).
PyObject* to_py_pair(PyObject* first, PyObject* second);

// A new list with one converted element per item of `items`; `convert` maps
// an item to a new reference or nullptr with the error set.
template <class Range, class Convert>
PyObject* to_py_list(const Range& items, Convert convert) {
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    for (const auto& item : items) {
        PyRef element(convert(item));
        if (!element || PyList_Append(list.get(), element.get()) != 0) return nullptr;
    }
    return list.release();
}

PyObject* to_py_int_list(std::span<const std::uint64_t> values);
// [(int, str)], [(int, int)], [(int, float)]
PyObject* to_py_int_text_pairs(std::span<const std::pair<std::uint64_t, std::string>> pairs);
PyObject* to_py_int_int_pairs(std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs);
PyObject* to_py_int_float_pairs(std::span<const std::pair<std::uint64_t, double>> pairs);

// ------------------------------------------------------------------- errors

// Every message of an exception raised here is written as the standard
// error lines write theirs (terminal_safe): the paths, names and texts in it
// come from the caller and the repository, and a traceback printed on a
// terminal must not be able to clear it, recolour it or pass for more lines.
// message_str gives that str of a message (a new reference).
PyObject* message_str(std::string_view message);

// Sets ValueError with the text; returns nullptr for `return raise_...`.
PyObject* raise_value_error(std::string_view message);
// Sets the exception of a step the operating system refused (permission, a
// directory where a file belongs, a read error): an instance of the OSError
// subclass Python picks for error_number (PermissionError for EACCES) that
// is a ValueError too, as io.UnsupportedOperation is both, so that callers
// catching ValueError still catch it. str() of it is the message alone; its
// errno, strerror and filename attributes are set as OSError(errno,
// strerror, filename) sets them: error_number, the system's text for it, and
// `path` (the file the system refused, as os.fsdecode gives it; None when
// empty). Returns nullptr.
PyObject* raise_system_failure(int error_number, std::string_view path, std::string_view message);
// Sets tarnwick_py.InternalError (a BaseException, created on first use).
PyObject* raise_internal_error(std::string_view message);
// The InternalError type (borrowed), or nullptr with the error set.
PyObject* internal_error_type();

// The stop check of the engine's long steps (a build, a save, a load that
// waits for a save). The call holds the interpreter lock throughout, so a
// Ctrl-C is seen only when the step asks: PyErr_CheckSignals runs the
// handler, which sets KeyboardInterrupt. The error stays set, so the answer
// stays true.
bool interrupt_pending();

// Called once a call's work is done and kept (a build saved): a Ctrl-C that
// came after the last stop check is too late to stop anything, and the call
// returns what it did instead of reporting its work lost. Its
// KeyboardInterrupt is cleared; false with the error set when a signal
// handler raised anything else.
bool drop_late_interrupt();

// Sets OSError (errno, text) for a shortage of descriptors, MemoryError
// with the text for one of memory; returns nullptr.
PyObject* raise_resource_shortage(const ResourceShortage& shortage);
// Sets MemoryError "out of memory" for an allocation that failed where no
// step named what it was holding; returns nullptr.
PyObject* raise_out_of_memory();

// Runs `body` (returning PyObject*) and turns any C++ exception into a
// Python exception: a ResourceShortage into OSError or MemoryError naming
// what ran short, std::bad_alloc into MemoryError, everything else into
// tarnwick_py.InternalError carrying the exception's message.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const ResourceShortage& shortage) {
        return raise_resource_shortage(shortage);
    } catch (const std::bad_alloc&) {
        return raise_out_of_memory();
    } catch (const std::exception& failure) {
        return raise_internal_error(failure.what());
    } catch (...) {
        return raise_internal_error("unexpected failure of unknown type");
    }
}

// The same for steps that report success as 0 and failure as -1.
template <class Body>
int guarded_status(Body&& body) noexcept {
    try {
        return body();
    } catch (const ResourceShortage& shortage) {
        raise_resource_shortage(shortage);
        return -1;
    } catch (const std::bad_alloc&) {
        raise_out_of_memory();
        return -1;
    } catch (const std::exception& failure) {
        raise_internal_error(failure.what());
        return -1;
    } catch (...) {
        raise_internal_error("unexpected failure of unknown type");
        return -1;
    }
}

}  // namespace tarnwick::py
