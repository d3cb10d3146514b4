// What screen_relay does once while it loads (loads the capture back-ends, which set
// _HAS_MSS and _HAS_PIL and print the missing-library lines; compiles the send job; stops
// the workers at exit), and its way back to its own attributes afterwards.
#pragma once

#include "host/host.h"

namespace screen_relay {

bool initialise_module(PyObject* module);

// A module attribute of screen_relay, read as the module's own code reads a global (so
// that what the host put there is what is used). Needs the GIL.
host::Ref module_attr(const char* name);
// screen_relay itself (borrowed; it lives as long as the process), null before it has loaded.
PyObject* module_object();

}  // namespace screen_relay
