// What the binding does where SIP would call the C++ version of a virtual method because the
// host's subclass has no version of its own (%VirtualCallCode): every such block is one call of
// call_cpp_version.
#pragma once

#include "binding/console.h"

#include <Python.h>

#include <utility>

namespace screen_relay::binding {

// SIP's look-up of a host subclass's version takes the GIL; when what it finds is a
// descriptor whose __get__ raises (a property that raises, say), it answers "no version" with
// the host's error set and the GIL still taken from the look-up. Running the C++ version then
// would work with an error pending, and the GIL would never be given back: the next thread
// that needs it (the capture worker, the event loop coming back from its wait) waits for ever.
// True in that case. A thread that held no GIL before the look-up holds none after an ordinary
// one, and one that did hold it has no error pending at a call, so the two answers cannot be
// confused.
inline bool reimplementation_lookup_failed() { return PyGILState_Check() && PyErr_Occurred() != nullptr; }

// Where a failed look-up's error goes: left set for the C++ caller, which hands it on to the
// host's caller, or, where Qt itself made the call and no caller could take it, to
// sys.excepthook as a host thread's uncaught error.
enum class LookupError { kLeftForCaller, kReported };

// Runs the C++ version after an ordinary look-up and answers true. After a failed one it
// handles the error as `error` says, gives back the look-up's GIL state (SIP's `sipGILState`)
// and answers false; the C++ version does not run. The state is taken by reference and read
// only then: a look-up that took no GIL (SIP's fast path) leaves it unset.
template <typename CppVersion>
bool call_cpp_version(const PyGILState_STATE& lookup_state, LookupError error, CppVersion&& cpp_version) {
    if (!reimplementation_lookup_failed()) {
        std::forward<CppVersion>(cpp_version)();
        return true;
    }
    if (error == LookupError::kReported) console::report_uncaught();
    PyGILState_Release(lookup_state);
    return false;
}

}  // namespace screen_relay::binding
