#include "binding/bindings.h"

namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "kiru_spotify",
    "Plays the song the user asked for in the Spotify desktop application.",
    -1,
    nullptr,  // methods: added by the binding files
    nullptr,  // slots
    nullptr,  // traverse
    nullptr,  // clear
    nullptr,  // free
};

}  // namespace

PyMODINIT_FUNC PyInit_kiru_spotify() {
    PyObject* module = PyModule_Create(&g_module_def);
    if (module == nullptr) return nullptr;
    if (!kiru::add_text_bindings(module) || !kiru::add_controller_bindings(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
