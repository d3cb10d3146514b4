/*
 * Defines the olen_startup Python extension module and the attributes it offers. On import, the
 * init function loads the PyQt names, creates the module and then publishes those Qt objects and
 * the palette colours on it. Calls from Python go through the method table straight to the
 * functions in olen::binding.
 */
#include <Python.h>

#include "binding/qt_bridge.h"
#include "binding/startup.h"
#include "core/palette.h"

namespace {

// The flags must match each function's C signature, because the interpreter picks the argument
// list by them: functions with METH_KEYWORDS receive a third argument. The casts through void
// (*)() hide that difference from the compiler, so it will not report a mismatch. The text before
// "--" in each docstring is what Python shows as the signature.
PyMethodDef g_functions[] = {
    {"main", olen::binding::main, METH_NOARGS,
     "main($module, /)\n--\n\n"
     "Starts the application: Qt application, dark palette, face check, login window, main\n"
     "window and event loop. Never returns: ends through sys.exit with the event loop's\n"
     "return code, or with status 1 when the face check fails."},
    {"_apply_palette", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(olen::binding::apply_palette)),
     METH_VARARGS | METH_KEYWORDS,
     "_apply_palette($module, /, app)\n--\n\n"
     "Sets the Fusion style and the dark palette on the application."},
    {"_launch_main", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(olen::binding::launch_main)),
     METH_VARARGS | METH_KEYWORDS,
     "_launch_main($module, /, app, user, LogS)\n--\n\n"
     "Opens the host's main window for the user record (a dict) and, when LogS is true,\n"
     "saves the window's chat messages through it."},
    {"_safe_save", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(olen::binding::safe_save)),
     METH_VARARGS | METH_KEYWORDS,
     "_safe_save($module, /, LogS, role, text)\n--\n\n"
     "LogS.save_message(role, text) when LogS is true; a failure is printed, never raised."},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals and does not support being set up
// separately in sub-interpreters.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "olen_startup",
    "The assistant's start-up: Qt application, dark palette, face check, login, main window.",
    -1,
    g_functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Returns false at the first name that cannot be added, with the Python exception set; the caller
// then discards the partly filled module.
bool add_names(PyObject* module) {
    const olen::binding::PyQtNames& qt = olen::binding::pyqt();
    const struct {
        const char* name;
        PyObject* value;
    } pyqt_names[] = {{"QApplication", qt.application},
                      {"QMessageBox", qt.message_box},
                      {"Qt", qt.qt},
                      {"QColor", qt.colour},
                      {"QPalette", qt.palette}};
    for (const auto& entry : pyqt_names) {
        // Takes its own reference to the value, so the one held by the names table is untouched on
        // success and on failure.
        if (PyModule_AddObjectRef(module, entry.name, entry.value) < 0) return false;
    }
    const struct {
        const char* name;
        const char* value;
    } colours[] = {{"BG", olen::kWindowBackground},
                   {"BG2", olen::kInputBackground},
                   {"BG3", olen::kAlternateBackground},
                   {"ACCENT", olen::kAccent},
                   {"TEXT", olen::kText}};
    for (const auto& entry : colours) {
        if (PyModule_AddStringConstant(module, entry.name, entry.value) < 0) return false;
    }
    return true;
}

}  // namespace

PyMODINIT_FUNC PyInit_olen_startup() {
    // Must come before add_names, which reads the loaded names. Failing here, before the module
    // exists, leaves nothing to release.
    if (!olen::binding::load_pyqt_names()) return nullptr;
    PyObject* module = PyModule_Create(&g_module_def);
    if (module == nullptr) return nullptr;
    if (!add_names(module)) {
        // Drops the only reference, which frees the module along with the names already added;
        // returning nullptr makes the import raise the pending exception.
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
