// The edge overlay: switches the host's EdgeGlow (module kiru_edge_glow, imported at every
// show so that a glow installed later is found) into its screen-share look and back off.
// GUI thread only; every method needs the GIL.
#pragma once

#include "host/host.h"

namespace screen_relay {

class ScreenShareOverlay {
public:
    ScreenShareOverlay() : glow_(host::Ref::borrow(Py_None)) {}

    PyObject* glow() const { return glow_.get(); }
    void set_glow(PyObject* glow) { glow_ = host::Ref::borrow(glow); }

    // Ordinary errors become one console line; false only for interrupts and exit requests.
    bool show_on_screen();
    // Errors of the glow pass through (false with the error set).
    bool close();

    int traverse(visitproc visit, void* arg);
    void clear() { glow_ = host::Ref::borrow(Py_None); }

private:
    host::Ref glow_;
};

}  // namespace screen_relay
