#include "host/host.h"

namespace host {

bool require_exact(PyObject* obj, PyTypeObject* type, const char* function, const char* parameter) {
    if (obj != nullptr && Py_IS_TYPE(obj, type)) return true;
    const char* received = obj == Py_None ? "None" : (obj ? Py_TYPE(obj)->tp_name : "NULL");
    PyErr_Format(PyExc_TypeError, "%.200s() argument '%.200s' must be %.50s, not %.50s", function, parameter,
                 type->tp_name, received);
    return false;
}

bool real_number(PyObject* obj, const char* function, const char* parameter, double& out) {
    // What PyFloat_AsDouble accepts: a float, or an object with __float__ or __index__.
    const PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
    if (!PyFloat_Check(obj) &&
        (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr))) {
        PyErr_Format(PyExc_TypeError, "%.200s() argument '%.200s' must be real number, not %.50s", function,
                     parameter, obj == Py_None ? "None" : Py_TYPE(obj)->tp_name);
        return false;
    }
    out = PyFloat_AsDouble(obj);
    return !(out == -1.0 && PyErr_Occurred());
}

bool utf8_of(PyObject* str, std::string& out) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(str, &size)) {
        out.assign(data, static_cast<size_t>(size));
        return true;
    }
    if (!error_is(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
    Ref bytes(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!bytes) return false;
    out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
    return true;
}

Ref str_from(std::string_view utf8) {
    return Ref(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
}

bool print_line(PyObject* text) {
    // The text and its line end go out in one write: print(text) writes them apart, and a
    // line printed meanwhile by another thread would land between the two.
    Ref as_text(PyUnicode_Check(text) ? Ref::borrow(text) : Ref(PyObject_Str(text)));
    Ref line_end(as_text ? PyUnicode_FromString("\n") : nullptr);
    Ref line(line_end ? PyUnicode_Concat(as_text.get(), line_end.get()) : nullptr);
    Ref args(line ? PyTuple_Pack(1, line.get()) : nullptr);
    Ref keywords(args ? Py_BuildValue("{s:s}", "end", "") : nullptr);
    if (!keywords) return false;
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    Ref print = Ref::borrow(builtins ? PyDict_GetItemString(builtins, "print") : nullptr);
    if (!print) {
        Ref module(PyImport_ImportModule("builtins"));
        if (!module) return false;
        print = Ref(PyObject_GetAttrString(module.get(), "print"));
        if (!print) return false;
    }
    return Ref(PyObject_Call(print.get(), args.get(), keywords.get())).get() != nullptr;
}

bool print_line(std::string_view utf8) {
    Ref text = str_from(utf8);
    return text && print_line(text.get());
}

Ref import_attr(const char* module, const char* name) {
    // Imported with `name` in the fromlist, as `from module import name` does, so that a
    // submodule of that name is imported too.
    Ref wanted(PyUnicode_FromString(name));
    Ref fromlist(wanted ? PyTuple_Pack(1, wanted.get()) : nullptr);
    if (!fromlist) return {};
    Ref mod(PyImport_ImportModuleLevel(module, nullptr, nullptr, fromlist.get(), 0));
    if (!mod) return {};
    Ref attr(PyObject_GetAttr(mod.get(), wanted.get()));
    if (attr || !error_is(PyExc_AttributeError)) return attr;
    PyErr_Clear();
    // The interpreter's own ImportError for a missing name, with its text, name and path.
    Ref module_name(PyUnicode_FromString(module));
    if (!module_name) return {};
    Ref path(PyModule_GetFilenameObject(mod.get()));
    Ref message;
    if (path && PyUnicode_Check(path.get())) {
        message = Ref(PyUnicode_FromFormat("cannot import name %R from %R (%S)", wanted.get(), module_name.get(),
                                           path.get()));
    } else {
        PyErr_Clear();
        path = Ref();
        message = Ref(PyUnicode_FromFormat("cannot import name %R from %R (unknown location)", wanted.get(),
                                           module_name.get()));
    }
    if (message) PyErr_SetImportError(message.get(), module_name.get(), path ? path.get() : nullptr);
    return {};
}

std::string exception_text(PyObject* exc) {
    Ref text(PyObject_Str(exc));
    std::string out;
    if (!text || !utf8_of(text.get(), out)) {
        PyErr_Clear();
        return {};
    }
    return out;
}

std::string exception_type_name(PyObject* exc) {
    // The bare type name, as type(e).__name__ gives it.
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(exc)), "__name__"));
    std::string out;
    if (!name || !PyUnicode_Check(name.get()) || !utf8_of(name.get(), out)) {
        PyErr_Clear();
        return Py_TYPE(exc)->tp_name;
    }
    return out;
}

Ref fetch_error() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return {};
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return Ref(value);
}

void restore_error(Ref exc) {
    PyObject* value = exc.release();
    if (value == nullptr) return;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
}

void throw_pending() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "host call failed without an error");
    const Failure::Kind kind = !error_is_ordinary()          ? Failure::Kind::NotOrdinary
                               : error_is(PyExc_OSError)     ? Failure::Kind::OperatingSystem
                               : error_is(PyExc_ImportError) ? Failure::Kind::Import
                                                             : Failure::Kind::Ordinary;
    throw HostError(kind, fetch_error());
}

void console_line(std::string_view utf8) {
    if (!into_host([&] { return print_line(utf8); })) throw_pending();
}

void set_error_from_current_exception() {
    try {
        throw;
    } catch (const HostError& error) {
        error.restore();
    } catch (const PendingError&) {
        // Set already, by the call that failed.
    } catch (const Failure& error) {
        PyErr_SetString(error.operating_system() ? PyExc_OSError : PyExc_RuntimeError, error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected C++ exception");
    }
}

}  // namespace host
