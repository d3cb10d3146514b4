// What the module takes from PyQt5, and the way from a host PyQt5 object to its Qt object.
#pragma once

#include "host/host.h"

class QApplication;

namespace olen::binding {

// Taken when the module is imported; a missing PyQt5 name fails the import with its error.
// Owned references held for the life of the process: released at C++ exit they would run
// after the interpreter has gone.
struct PyQtNames {
    PyObject* application = nullptr;  // PyQt5.QtWidgets.QApplication
    PyObject* message_box = nullptr;  // PyQt5.QtWidgets.QMessageBox
    PyObject* qt = nullptr;           // PyQt5.QtCore.Qt
    PyObject* colour = nullptr;       // PyQt5.QtGui.QColor
    PyObject* palette = nullptr;      // PyQt5.QtGui.QPalette
    PyObject* unwrap = nullptr;       // PyQt5.sip.unwrapinstance
};

bool load_pyqt_names();
const PyQtNames& pyqt();

// The Qt application behind a PyQt5 QApplication object, or null with a TypeError (not a
// QApplication) or a RuntimeError (deleted, or from a Qt library other than ours) set.
QApplication* application_of(PyObject* app, const char* function);

}  // namespace olen::binding
