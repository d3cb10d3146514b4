#include "glue/console.h"

namespace screen_relay::console {

void print(std::string_view utf8) {
    if (!host::print_line(utf8)) PyErr_Clear();
}

void print_tagged(std::string_view tag, PyObject* text) {
    host::Ref head = host::str_from(tag);
    host::Ref line(head ? PyUnicode_Concat(head.get(), text) : nullptr);
    if (!line || !host::print_line(line.get())) PyErr_Clear();
}

void print_error(std::string_view tag, PyObject* exc) {
    host::Ref text(PyObject_Str(exc));
    if (!text) {
        PyErr_Clear();
        text = host::str_from("");
    }
    if (text) print_tagged(tag, text.get());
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
