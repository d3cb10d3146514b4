// The binding's one translation of the manager's failures into the host's error, at the
// boundary where the host called in.
#pragma once

#include "qt/share_manager.h"

#include <Python.h>

#include <new>
#include <utility>

namespace screen_relay::binding {

// Runs `call`; false when it failed, with the host's error set: a HostFailure already left it
// there, a C++ allocation failure becomes the host's MemoryError. (Nothing else is caught:
// the unwinding of a thread that the interpreter ends must go on.)
template <typename Call>
bool succeeded(Call&& call) {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (const HostFailure&) {
        return false;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
}

}  // namespace screen_relay::binding
