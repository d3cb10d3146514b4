// Where the error of a host subclass's version of a virtual method goes, and what the binding
// does where SIP would call the C++ version because the subclass has none (%VirtualCallCode):
// every such block is one call of call_cpp_version, and every catcher (%VirtualCatcherCode)
// only marks a failed call (sipIsErr) for the virtual's error handler (screen_relay.sip),
// which SIP calls after its own clean-up of the call and before giving its GIL state back.
#pragma once

#include "host/host.h"

#include <Python.h>

#include <utility>

namespace screen_relay::binding {

// Where a host version's error goes: to the C++ caller, which hands it on to the host's
// caller, or, where Qt itself made the call and no caller could take it, to sys.excepthook as
// a host thread's uncaught error.
enum class ErrorTo { kCaller, kExcepthook };

// Throws the pending host error to the C++ caller as a host::HostError, the host's own error
// object, which the caller's guard (host::guarded) puts back unchanged. `state` is the GIL
// state that SIP's look-up took (sipGILState); it is given back before the throw, as SIP asks
// of anything that throws past its virtual code. The error is made with the GIL held and the
// caller's host call, below on this thread, still holds it after that (each such virtual is
// called only below one), so the error is destroyed with the GIL held too. A
// virtual that Qt reached with no host call below (state PyGILState_UNLOCKED, none of ours
// is) has no caller to take the error: it is reported as uncaught and nothing is thrown; the
// state is then the caller's to give back.
inline void throw_to_caller(PyGILState_STATE state) {
    if (state == PyGILState_UNLOCKED) {
        host::report_uncaught();
        return;
    }
    try {
        host::throw_pending();
    } catch (...) {
        PyGILState_Release(state);
        throw;
    }
}

// SIP's look-up of a host subclass's version takes the GIL; when what it finds is a
// descriptor whose __get__ raises (a property that raises, say), it answers "no version" with
// the host's error set and the GIL still taken from the look-up. Running the C++ version then
// would work with an error pending, and the GIL would never be given back: the next thread
// that needs it (the capture worker, the event loop coming back from its wait) waits for ever.
// True in that case. A thread that held no GIL before the look-up holds none after an ordinary
// one, and one that did hold it has no error pending at a call, so the two answers cannot be
// confused.
inline bool reimplementation_lookup_failed() { return PyGILState_Check() && PyErr_Occurred() != nullptr; }

// Runs the C++ version after an ordinary look-up. After a failed one the C++ version does not
// run: the error goes where `to` says, as a host version's would, and the look-up's GIL state
// (SIP's `sipGILState`) is given back. The state is taken by reference and read only then: a
// look-up that took no GIL (SIP's fast path) leaves it unset.
template <typename CppVersion>
void call_cpp_version(const PyGILState_STATE& lookup_state, ErrorTo to, CppVersion&& cpp_version) {
    if (!reimplementation_lookup_failed()) {
        std::forward<CppVersion>(cpp_version)();
        return;
    }
    if (to == ErrorTo::kCaller)
        throw_to_caller(lookup_state);  // gives the state back when it throws
    else
        host::report_uncaught();
    PyGILState_Release(lookup_state);
}

}  // namespace screen_relay::binding
