#include "binding/python/py_layer.h"

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "binding/python/module_state.h"
#include "text/terminal_text.h"

namespace tarnwick::py {
namespace {

// ------------------------------------------------------------ type names

// The `__name__` of an object's type as UTF-8 ("int", "NoneType").
std::string type_name_of(PyObject* value) {
    PyRef name(PyType_GetName(Py_TYPE(value)));
    if (!name) {
        PyErr_Clear();
        return "?";
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (!utf8) {
        PyErr_Clear();
        return "?";
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

// The type error of a value that is not of the expected type.
bool refuse_type(PyObject* value, const char* expected) {
    if (value == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    } else {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'",
                     type_name_of(value).c_str(), expected);
    }
    return false;
}

// NumPy's bool scalar, recognised by its type's module and name so that
// NumPy never has to be imported.
bool is_numpy_bool(PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    PyRef module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
    if (!module) {
        PyErr_Clear();
        return false;
    }
    if (!PyUnicode_Check(module.get()) ||
        PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0)
        return false;
    PyRef name(PyType_GetName(type));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    return PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0 ||
           PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0;
}

// --------------------------------------------------------------- converters

// "depth", or "repo_paths[2]" for one item of a sequence.
std::string display_name(const ArgName& name) {
    std::string text = name.parameter;
    if (name.item) {
        text += '[';
        text += std::to_string(*name.item);
        text += ']';
    }
    return text;
}

bool refuse_value(const ArgName& name, std::string_view what) {
    raise_value_error(display_name(name) + " " + std::string(what));
    return false;
}

// Converts one value (an argument, or one item of a sequence) into the
// object `target` points at.
using ValueConvert = bool (*)(PyObject* value, void* target, const ArgName& name);

bool text_value(PyObject* value, void* target, const ArgName&) {
    if (!PyUnicode_Check(value)) return refuse_type(value, "str");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (!utf8) return false;  // the interpreter's encoding error passes unchanged
    static_cast<std::string*>(target)->assign(utf8, static_cast<std::size_t>(size));
    return true;
}

// An object whose type has __fspath__ (pathlib.Path and the like); bytes
// have none, and str is taken as it is.
bool is_path_like(PyObject* value) {
    return !PyUnicode_Check(value) &&
           PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__fspath__") == 1;
}

// A str as the file-system encoding writes it, as os.fsencode does: a
// surrogate escape (what os.listdir and sys.argv give for a name that is not
// UTF-8) is the byte it stands for, so every name listed can be passed back.
bool file_system_text_value(PyObject* value, void* target, const ArgName&) {
    if (!PyUnicode_Check(value)) return refuse_type(value, "str");
    PyRef encoded(PyUnicode_EncodeFSDefault(value));
    if (!encoded) return false;  // the interpreter's encoding error passes unchanged
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(encoded.get(), &bytes, &size) != 0) return false;
    static_cast<std::string*>(target)->assign(bytes, static_cast<std::size_t>(size));
    return true;
}

bool path_value(PyObject* value, void* target, const ArgName& name) {
    PyRef fspath;
    if (is_path_like(value)) {
        fspath = PyRef(PyOS_FSPath(value));
        if (!fspath) return false;
        value = fspath.get();
    }
    if (!file_system_text_value(value, target, name)) return false;
    // An empty path would name the current directory to some calls and
    // nothing to others.
    if (static_cast<std::string*>(target)->empty()) return refuse_value(name, "must not be empty");
    return true;
}

bool flag_value(PyObject* value, void* target, const ArgName&) {
    if (value == Py_True || value == Py_False) {
        *static_cast<bool*>(target) = value == Py_True;
        return true;
    }
    if (is_numpy_bool(value)) {
        int truth = PyObject_IsTrue(value);
        if (truth < 0) return false;
        *static_cast<bool*>(target) = truth == 1;
        return true;
    }
    return refuse_type(value, "bool");
}

bool unsigned_value(PyObject* value, void* target, const ArgName& name) {
    PyRef index(PyNumber_Index(value));
    if (!index) return false;
    int overflow = 0;
    const long long signed_number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (signed_number == -1 && overflow == 0 && PyErr_Occurred()) return false;
    if (overflow < 0) return refuse_value(name, "must not be negative");
    if (overflow == 0 && signed_number < 0)
        return refuse_value(name, "must not be negative, got " + std::to_string(signed_number));
    unsigned long long number = PyLong_AsUnsignedLongLong(index.get());
    if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    *static_cast<std::uint64_t*>(target) = number;
    return true;
}

// Whether `value` is a collections.abc.Sequence; -1 with the error set.
int is_sequence(PyObject* value) {
    if (PyList_Check(value) || PyTuple_Check(value)) return 1;
    PyRef abc(PyImport_ImportModule("collections.abc"));
    if (!abc) return -1;
    PyRef sequence(PyObject_GetAttrString(abc.get(), "Sequence"));
    if (!sequence) return -1;
    return PyObject_IsInstance(value, sequence.get());
}

// A sequence of elements each converted by `convert_element`; a str is
// refused even though it is a sequence, because it is never meant as one.
template <class Element>
bool sequence_value(PyObject* value, std::vector<Element>& out, const char* element_type,
                    ValueConvert convert_element, const ArgName& name) {
    if (PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError,
                     "a 'str' is not accepted where a sequence of '%s' is expected",
                     element_type);
        return false;
    }
    int sequence = is_sequence(value);
    if (sequence < 0) return false;
    if (sequence == 0) return refuse_type(value, "Sequence");
    PyRef iterator(PyObject_GetIter(value));
    if (!iterator) return false;
    std::vector<Element> elements;
    while (PyRef item{PyIter_Next(iterator.get())}) {
        Element element{};
        if (!convert_element(item.get(), &element, ArgName{name.parameter, elements.size()}))
            return false;
        elements.push_back(std::move(element));
    }
    if (PyErr_Occurred()) return false;
    out = std::move(elements);
    return true;
}

// "a|b|c", as the errors of a choice list the accepted texts.
std::string joined_choices(std::span<const std::string_view> choices) {
    std::string text;
    for (std::string_view choice : choices) {
        if (!text.empty()) text += '|';
        text += choice;
    }
    return text;
}

bool check_choice(const std::string& text, const ArgTarget& self, const ArgName& name) {
    for (std::string_view choice : self.choices) {
        if (text == choice) return true;
    }
    return refuse_value(name, "must be " + joined_choices(self.choices) + ", got `" + text + "`");
}

// The converters of whole arguments, as ArgTarget holds them.

template <ValueConvert Convert>
bool convert_single(PyObject* value, const ArgTarget& self, const ArgName& name) {
    return Convert(value, self.target, name);
}

template <class Element, ValueConvert Convert>
bool convert_list(PyObject* value, const ArgTarget& self, const ArgName& name) {
    const char* element_type = std::is_same_v<Element, std::string> ? "str" : "int";
    return sequence_value(value, *static_cast<std::vector<Element>*>(self.target), element_type, Convert,
                          name);
}

bool convert_path_list(PyObject* value, const ArgTarget& self, const ArgName& name) {
    // One path where a list of them belongs is the likeliest slip; a str
    // would otherwise be refused as a sequence of characters and a
    // pathlib.Path as no sequence at all, neither saying what is wanted.
    if (PyUnicode_Check(value) || is_path_like(value)) {
        PyErr_Format(PyExc_TypeError,
                     "a '%s' is not accepted where a list of paths is expected; pass [path] for one repository",
                     type_name_of(value).c_str());
        return false;
    }
    if (!convert_list<std::string, path_value>(value, self, name)) return false;
    if (static_cast<std::vector<std::string>*>(self.target)->empty())
        return refuse_value(name, "must not be empty");
    return true;
}

bool convert_choice(PyObject* value, const ArgTarget& self, const ArgName& name) {
    auto& text = *static_cast<std::string*>(self.target);
    return text_value(value, &text, name) && check_choice(text, self, name);
}

template <class Plain, ValueConvert Convert>
bool convert_optional(PyObject* value, const ArgTarget& self, const ArgName& name) {
    auto& out = *static_cast<std::optional<Plain>*>(self.target);
    if (value == Py_None) {
        out.reset();
        return true;
    }
    Plain plain{};
    if (!Convert(value, &plain, name)) return false;
    out = std::move(plain);
    return true;
}

bool convert_optional_choice(PyObject* value, const ArgTarget& self, const ArgName& name) {
    if (!convert_optional<std::string, text_value>(value, self, name)) return false;
    const auto& out = *static_cast<std::optional<std::string>*>(self.target);
    return !out || check_choice(*out, self, name);
}

// ------------------------------------------------------------ call shape

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'" — the interpreter's own way of
// listing parameter names.
std::string quoted_name_list(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() > 2) text += ",";
            if (i + 1 == names.size()) text += " and";
            text += " ";
        }
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

bool raise_too_many_positional(const Signature& signature, Py_ssize_t given) {
    const char* verb = given == 1 ? "was" : "were";
    if (signature.required == signature.names.size()) {
        PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given",
                     signature.display, signature.names.size(), given, verb);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s takes from %zu to %zu positional arguments but %zd %s given",
                     signature.display, signature.required, signature.names.size(), given,
                     verb);
    }
    return false;
}

bool raise_missing(const Signature& signature, const std::vector<const char*>& missing) {
    std::string list = quoted_name_list(missing);
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s",
                 signature.display, missing.size(),
                 missing.size() == 1 ? "argument" : "arguments", list.c_str());
    return false;
}

// Index of the parameter named `name`, or -1.
Py_ssize_t parameter_index(const Signature& signature, PyObject* name) {
    for (std::size_t i = 0; i < signature.names.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(name, signature.names[i]) == 0)
            return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

// Re-raises a TypeError of a conversion with the parameter's name in front;
// other errors (OverflowError, encoding errors) stay as they are.
void prefix_type_error(const char* parameter) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef owned_type(type), owned_value(value), owned_traceback(traceback);
    PyRef message(value ? PyObject_Str(value) : nullptr);
    if (!message) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "argument '%s': conversion failed", parameter);
        return;
    }
    PyErr_Format(PyExc_TypeError, "argument '%s': %U", parameter, message.get());
}

}  // namespace

ArgTarget text_arg(std::string& target) { return {convert_single<text_value>, &target}; }
ArgTarget path_arg(std::string& target) { return {convert_single<path_value>, &target}; }
ArgTarget choice_arg(std::string& target, std::span<const std::string_view> choices) {
    return {convert_choice, &target, choices};
}
ArgTarget flag_arg(bool& target) { return {convert_single<flag_value>, &target}; }
ArgTarget unsigned_arg(std::uint64_t& target) { return {convert_single<unsigned_value>, &target}; }
ArgTarget path_list_arg(std::vector<std::string>& target) { return {convert_path_list, &target}; }
ArgTarget unsigned_list_arg(std::vector<std::uint64_t>& target) {
    return {convert_list<std::uint64_t, unsigned_value>, &target};
}
ArgTarget optional_choice_arg(std::optional<std::string>& target, std::span<const std::string_view> choices) {
    return {convert_optional_choice, &target, choices};
}
ArgTarget optional_unsigned_arg(std::optional<std::uint64_t>& target) {
    return {convert_optional<std::uint64_t, unsigned_value>, &target};
}

bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, std::initializer_list<ArgTarget> targets) {
    const std::size_t count = signature.names.size();
    if (nargs < 0 || static_cast<std::size_t>(nargs) > count)
        return raise_too_many_positional(signature, nargs);

    std::vector<PyObject*> bound(count, nullptr);
    for (Py_ssize_t i = 0; i < nargs; ++i) bound[static_cast<std::size_t>(i)] = args[i];

    const Py_ssize_t keywords = kwnames ? PyTuple_Size(kwnames) : 0;
    if (keywords < 0) return false;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* name = PyTuple_GetItem(kwnames, k);  // borrowed
        if (!name) return false;
        Py_ssize_t index = parameter_index(signature, name);
        if (index < 0) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'",
                         signature.display, name);
            return false;
        }
        if (bound[static_cast<std::size_t>(index)]) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'",
                         signature.display, name);
            return false;
        }
        bound[static_cast<std::size_t>(index)] = args[nargs + k];
    }

    std::vector<const char*> missing;
    for (std::size_t i = 0; i < signature.required; ++i)
        if (!bound[i]) missing.push_back(signature.names[i]);
    if (!missing.empty()) return raise_missing(signature, missing);

    std::size_t i = 0;
    for (const ArgTarget& target : targets) {
        if (i >= count) break;
        if (bound[i] && !target.convert(bound[i], target, ArgName{signature.names[i], std::nullopt})) {
            prefix_type_error(signature.names[i]);
            return false;
        }
        ++i;
    }
    return true;
}

// ------------------------------------------------------------------ results

PyObject* to_py_str(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* to_py_path(std::string_view path) {
    return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
}

PyObject* to_py_int(std::uint64_t value) {
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
}

PyObject* to_py_float(double value) { return PyFloat_FromDouble(value); }

PyObject* to_py_bool(bool value) { return PyBool_FromLong(value ? 1 : 0); }

PyObject* py_none() { Py_RETURN_NONE; }

PyObject* to_py_pair(PyObject* first, PyObject* second) {
    PyRef a(first), b(second);
    if (!a || !b) return nullptr;
    return PyTuple_Pack(2, a.get(), b.get());
}

PyObject* to_py_int_list(std::span<const std::uint64_t> values) {
    return to_py_list(values, [](std::uint64_t value) { return to_py_int(value); });
}

PyObject* to_py_int_text_pairs(std::span<const std::pair<std::uint64_t, std::string>> pairs) {
    return to_py_list(pairs, [](const auto& pair) {
        return to_py_pair(to_py_int(pair.first), to_py_str(pair.second));
    });
}

PyObject* to_py_int_int_pairs(std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs) {
    return to_py_list(pairs, [](const auto& pair) {
        return to_py_pair(to_py_int(pair.first), to_py_int(pair.second));
    });
}

PyObject* to_py_int_float_pairs(std::span<const std::pair<std::uint64_t, double>> pairs) {
    return to_py_list(pairs, [](const auto& pair) {
        return to_py_pair(to_py_int(pair.first), to_py_float(pair.second));
    });
}

// ------------------------------------------------------------------- errors

PyObject* message_str(std::string_view message) { return to_py_str(terminal_safe(message)); }

PyObject* raise_value_error(std::string_view message) {
    PyRef text(message_str(message));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
}

namespace {

// The OSError subclass Python itself picks for the error number, as
// OSError(errno, ...) does (PermissionError for EACCES); borrowed.
PyObject* os_error_class_for(int error_number) {
    PyRef probe(PyObject_CallFunction(PyExc_OSError, "is", error_number, ""));
    if (!probe) return nullptr;
    return reinterpret_cast<PyObject*>(Py_TYPE(probe.get()));
}

}  // namespace

PyObject* raise_system_failure(int error_number, std::string_view path, std::string_view message) {
    PyObject* os_class = os_error_class_for(error_number);
    PyRef type(os_class ? system_failure_type(os_class) : nullptr);
    if (!type) {
        // Without the class (the module is not where an import finds it)
        // the failure is still reported, as the ValueError it also is.
        PyErr_Clear();
        return raise_value_error(message);
    }
    PyRef text(message_str(message));
    if (!text) return nullptr;
    // One argument: str() gives the message as a ValueError would; the
    // fields are set apart, as the caller of an OSError reads them.
    PyRef failure(PyObject_CallFunctionObjArgs(type.get(), text.get(), nullptr));
    if (!failure) return nullptr;
    PyRef number(PyLong_FromLong(error_number));
    PyRef reason(to_py_str(std::error_code(error_number, std::generic_category()).message()));
    PyRef filename(path.empty() ? py_none() : to_py_path(path));
    if (!number || !reason || !filename) return nullptr;
    for (const auto& [field, value] : {std::pair{"errno", number.get()}, std::pair{"strerror", reason.get()},
                                       std::pair{"filename", filename.get()}}) {
        if (PyObject_SetAttrString(failure.get(), field, value) != 0) return nullptr;
    }
    PyErr_SetObject(type.get(), failure.get());
    return nullptr;
}

PyObject* raise_resource_shortage(const ResourceShortage& shortage) {
    PyErr_Clear();
    if (is_memory_shortage(shortage)) {
        PyRef text(message_str(shortage.text));
        if (text) PyErr_SetObject(PyExc_MemoryError, text.get());
        return nullptr;
    }
    // OSError(errno, text): the errno attribute says which limit was met.
    PyRef text(message_str(shortage.text));
    PyRef arguments(text ? Py_BuildValue("(iO)", shortage.error_number, text.get()) : nullptr);
    if (arguments) PyErr_SetObject(PyExc_OSError, arguments.get());
    return nullptr;
}

PyObject* raise_out_of_memory() {
    PyErr_Clear();
    PyErr_SetString(PyExc_MemoryError, "out of memory");
    return nullptr;
}

PyObject* internal_error_type() {
    // Created once per process on first use and kept for the process's life;
    // the interpreter lock serialises the first creation.
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "tarnwick_py.InternalError",
            "An unexpected failure inside tarnwick_py. It derives from BaseException so "
            "that a broad `except Exception` does not hide it.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

PyObject* raise_internal_error(std::string_view message) {
    PyErr_Clear();
    PyObject* type = internal_error_type();
    if (!type) return nullptr;
    PyRef text(message_str(message));
    if (text) PyErr_SetObject(type, text.get());
    return nullptr;
}

bool interrupt_pending() { return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0; }

bool drop_late_interrupt() {
    if (PyErr_Occurred() == nullptr && PyErr_CheckSignals() == 0) return true;
    if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) return false;
    PyErr_Clear();
    return true;
}

}  // namespace tarnwick::py
