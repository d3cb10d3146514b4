#include "binding/console.h"

namespace screen_relay::console {
namespace {

bool settle_print(bool printed) {
    if (printed || !host::error_is_ordinary()) return printed;
    PyErr_Clear();
    return true;
}

}  // namespace

bool print(std::string_view utf8) {
    try {
        host::console_line(utf8);
    } catch (const host::HostError& error) {
        if (!error.ordinary()) {
            error.restore();
            return false;
        }
    }
    return true;
}

bool print_tagged(std::string_view tag, PyObject* text) {
    host::Ref head = host::str_from(tag);
    host::Ref line(head ? PyUnicode_Concat(head.get(), text) : nullptr);
    return settle_print(line && host::print_line(line.get()));
}

bool print_error(std::string_view tag, PyObject* exc) {
    host::Ref text(PyObject_Str(exc));
    if (!text) {
        if (!host::error_is_ordinary()) return false;
        PyErr_Clear();
        text = host::str_from("");
    }
    return settle_print(text && print_tagged(tag, text.get()));
}

void report_uncaught() {
    host::Ref exc = host::fetch_error();
    if (!exc) return;
    PyObject* hook = PySys_GetObject("excepthook");  // borrowed
    if (hook != nullptr) {
        host::Ref traceback(PyException_GetTraceback(exc.get()));
        host::Ref result(PyObject_CallFunctionObjArgs(hook, reinterpret_cast<PyObject*>(Py_TYPE(exc.get())),
                                                      exc.get(), traceback ? traceback.get() : Py_None, nullptr));
        if (result) return;
        PyErr_Clear();
    }
    host::restore_error(std::move(exc));
    PyErr_WriteUnraisable(nullptr);
}

}  // namespace screen_relay::console
