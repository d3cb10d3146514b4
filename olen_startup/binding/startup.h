// The module's functions as the host calls them.
#pragma once

#include <Python.h>

namespace olen::binding {

PyObject* main(PyObject* module, PyObject* unused);
PyObject* apply_palette(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* launch_main(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* safe_save(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace olen::binding
