// Each binding file adds its names to the module object; all run once, at import.
#pragma once

#include <Python.h>

namespace kiru {

// The word tables, the text functions and the ranking.
bool add_text_bindings(PyObject* module);
// The platform seam, window detection, harvesting, the screen-reader keeper and play.
bool add_controller_bindings(PyObject* module);

}  // namespace kiru
