/*
 * Fetches the PyQt5 objects the binding needs into one process-wide table, then uses it to turn a
 * PyQt5 application wrapper into the C++ QApplication behind it. load_pyqt_names() must succeed
 * before application_of(), which hands table entries straight to the Python C API. Failures return
 * false or null with the Python error left set.
 */
#include "binding/qt_bridge.h"

#include <QApplication>

namespace olen::binding {
namespace {

PyQtNames g_names;

}  // namespace

bool load_pyqt_names() {
    const struct {
        PyObject** slot;
        const char* module;
        const char* name;
    } wanted[] = {
        {&g_names.application, "PyQt5.QtWidgets", "QApplication"},
        {&g_names.message_box, "PyQt5.QtWidgets", "QMessageBox"},
        {&g_names.qt, "PyQt5.QtCore", "Qt"},
        {&g_names.colour, "PyQt5.QtGui", "QColor"},
        {&g_names.palette, "PyQt5.QtGui", "QPalette"},
        {&g_names.unwrap, "PyQt5.sip", "unwrapinstance"},
    };
    for (const auto& entry : wanted) {
        host::Ref value = host::import_attr(entry.module, entry.name);
        if (!value) return false;
        // release() hands the reference to the slot; a repeated load drops the old one instead of
        // leaking it.
        Py_XSETREF(*entry.slot, value.release());
    }
    return true;
}

const PyQtNames& pyqt() { return g_names; }

QApplication* application_of(PyObject* app, const char* function) {
    const int is_application = PyObject_IsInstance(app, g_names.application);
    // -1 means the check itself raised, so that error is kept rather than replaced by the
    // TypeError.
    if (is_application < 0) return nullptr;
    if (!is_application) {
        PyErr_Format(PyExc_TypeError, "%.200s() argument 'app' must be QApplication, not %.50s", function,
                     app == Py_None ? "None" : Py_TYPE(app)->tp_name);
        return nullptr;
    }
    host::Ref address(PyObject_CallOneArg(g_names.unwrap, app));
    if (!address) return nullptr;
    void* pointer = PyLong_AsVoidPtr(address.get());
    // Null alone is ambiguous, since the integer 0 also converts to it; only a pending error means
    // failure.
    if (pointer == nullptr && PyErr_Occurred()) return nullptr;
    // The one application object of our Qt must be the one PyQt5 wraps; otherwise the host's
    // PyQt5 loads another copy of Qt than this module links, and nothing set here would show.
    QApplication* ours = qobject_cast<QApplication*>(QCoreApplication::instance());
    // `ours` is null when the linked Qt has no application, or one that is not a QApplication.
    if (ours == nullptr || static_cast<void*>(ours) != pointer) {
        PyErr_SetString(PyExc_RuntimeError,
                        "olen_startup and PyQt5 use different Qt libraries; build olen_startup against "
                        "the Qt that PyQt5 loads");
        return nullptr;
    }
    return ours;
}

}  // namespace olen::binding
