// The host's two screen-capture back-ends, reached through the interpreter: the `mss`
// library (primary, a session that grabs BGRA pixels) and Pillow's ImageGrab (fallback,
// RGB). Every function here needs the GIL unless it says otherwise.
#pragma once

#include "host/host.h"

#include <opencv2/core.hpp>

namespace screen_relay::backends {

// Records the module whose attributes (_HAS_MSS, _HAS_PIL, mss, ImageGrab) the worker reads,
// imports both back-ends and prints the missing-library lines. Returns false with an error
// set when a library fails to load for a reason other than an import error.
bool load(PyObject* module);

// A module attribute of screen_relay, read as the module's own code reads a global.
host::Ref module_attr(const char* name);

bool has_mss();  // the module's _HAS_MSS, by its truth value
bool has_pil();

// A frame borrowed from the back-end: `pixels` points into the back-end's own buffer (no
// copy) and stays valid until release(), which needs the GIL.
class Grab {
public:
    Grab() = default;
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;
    ~Grab() { release(); }

    bool from_mss(PyObject* session);  // BGRA pixels of the primary monitor
    bool from_pil();                   // RGB pixels of the primary screen
    void release();

    cv::Mat pixels;
    bool is_bgr = false;

private:
    bool hold(host::Ref owner, int width, int height, int channels);
    host::Ref owner_;
    Py_buffer view_{};
    bool held_ = false;
};

// mss.mss(), or null with the error set.
host::Ref open_session();
// session.close(); ordinary errors are dropped, others stay set (returns false).
bool close_session(PyObject* session);

}  // namespace screen_relay::backends
