#include <Python.h>

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "olen_startup",
    "The assistant's start-up: Qt application, dark palette, face check, login, main window.",
    -1,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_olen_startup() { return PyModule_Create(&module_def); }
