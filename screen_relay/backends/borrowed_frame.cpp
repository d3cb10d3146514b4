#include "backends/borrowed_frame.h"

namespace screen_relay::backends {

bool BorrowedFrame::lend(host::Ref owner, int width, int height, int channels, bool bgr) {
    if (PyObject_GetBuffer(owner.get(), &view_, PyBUF_SIMPLE) != 0) return false;
    held_ = true;
    owner_ = std::move(owner);
    const Py_ssize_t needed = static_cast<Py_ssize_t>(width) * height * channels;
    if (view_.len < needed) {
        PyErr_Format(PyExc_ValueError, "screen shot of %dx%d has %zd bytes of pixels, expected %zd", width, height,
                     view_.len, needed);
        release();
        return false;
    }
    pixels = cv::Mat(height, width, channels == 4 ? CV_8UC4 : CV_8UC3, view_.buf);
    is_bgr = bgr;
    return true;
}

void BorrowedFrame::release() {
    if (!held_) return;
    PyBuffer_Release(&view_);
    held_ = false;
    owner_ = host::Ref();
    pixels.release();
}

bool shot_dimension(PyObject* shot, const char* name, int& out) {
    host::Ref value(PyObject_GetAttrString(shot, name));
    if (!value) return false;
    const long v = PyLong_AsLong(value.get());
    if (v == -1 && PyErr_Occurred()) return false;
    if (v < 0 || v > (1 << 20)) {
        PyErr_Format(PyExc_ValueError, "screen shot %s out of range: %ld", name, v);
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

}  // namespace screen_relay::backends
