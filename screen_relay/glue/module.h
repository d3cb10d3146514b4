// What screen_relay does once while it loads: looks for the capture back-ends (setting
// _HAS_MSS and _HAS_PIL and printing the missing-library lines) and makes the send-job type.
#pragma once

#include <Python.h>

namespace screen_relay {

bool initialise_module(PyObject* module);

}  // namespace screen_relay
