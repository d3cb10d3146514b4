#include "overlay/share_overlay.h"

#include "core/share_texts.h"

namespace screen_relay {

bool ScreenShareOverlay::show_on_screen() {
    host::Ref edge_glow = host::import_attr("kiru_edge_glow", "EdgeGlow");
    if (edge_glow) {
        host::Ref glow(PyObject_CallNoArgs(edge_glow.get()));
        if (glow) {
            glow_ = glow;
            host::Ref result(PyObject_CallMethod(glow_.get(), "set_mode", "s", "screenshare"));
            if (result) return true;
        }
    }
    if (!host::error_is_ordinary()) return false;
    host::Ref exc = host::fetch_error();
    return host::console_note_error(texts::kOverlayErrorTag, exc.get());
}

bool ScreenShareOverlay::close() {
    const int truth = PyObject_IsTrue(glow_.get());
    if (truth < 0) return false;
    if (truth == 0) return true;
    host::Ref result(PyObject_CallMethod(glow_.get(), "set_mode", "O", Py_None));
    if (!result) return false;
    glow_ = host::Ref::borrow(Py_None);
    return true;
}

int ScreenShareOverlay::traverse(visitproc visit, void* arg) {
    Py_VISIT(glow_.get());
    return 0;
}

}  // namespace screen_relay
