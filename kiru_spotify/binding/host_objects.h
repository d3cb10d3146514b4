// pybind11's object layer for the glue that is not on a hot path (host/pybind.h: host calls
// read as Python would write them, a failed one the HostError the core understands).
#pragma once

#include <string>

#include "binding/controller.h"
#include "host/pybind.h"
#include "platform/ui_automation.h"

namespace kiru {

namespace py = pybind11;
using host::host_call;
using host::owned;
using host::str_of;
using host::utf8_of;

// The name of a value's type as the interpreter's messages give it.
inline std::string type_name(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

}  // namespace kiru
