// What the binding does where SIP would call the C++ version of a virtual method because the
// host's subclass has no version of its own (%VirtualCallCode).
#pragma once

#include <Python.h>

namespace screen_relay::binding {

// SIP's look-up of a host subclass's version takes the GIL; when what it finds is a
// descriptor whose __get__ raises (a property that raises, say), it answers "no version" with
// the host's error set and the GIL still taken from the look-up. Running the C++ version then
// would work with an error pending, and the GIL would never be given back: the next thread
// that needs it (the capture worker, the event loop coming back from its wait) waits for ever.
// True in that case; the caller then reports the error and releases the look-up's GIL state.
// A thread that held no GIL before the look-up holds none after an ordinary one, and one that
// did hold it has no error pending at a call, so the two answers cannot be confused.
inline bool reimplementation_lookup_failed() { return PyGILState_Check() && PyErr_Occurred() != nullptr; }

}  // namespace screen_relay::binding
