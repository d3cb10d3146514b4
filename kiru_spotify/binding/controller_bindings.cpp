#include "binding/bindings.h"

namespace kiru {

bool add_controller_bindings(PyObject*) { return true; }

}  // namespace kiru
