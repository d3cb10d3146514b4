#include "binding/bindings.h"

namespace kiru {

bool add_text_bindings(PyObject*) { return true; }

}  // namespace kiru
