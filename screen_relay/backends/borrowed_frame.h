// A frame lent by a capture back-end: the pixels of a host object read through its buffer,
// without a copy.
#pragma once

#include "host/host.h"

#include <opencv2/core.hpp>

#include <utility>

namespace screen_relay::backends {

// `pixels` points into the owner's buffer and stays valid until release(), which needs the
// GIL (as does lend).
class BorrowedFrame {
public:
    BorrowedFrame() = default;
    BorrowedFrame(const BorrowedFrame&) = delete;
    BorrowedFrame& operator=(const BorrowedFrame&) = delete;
    ~BorrowedFrame() { release(); }

    // Lends the packed pixels of `owner` (any object with a buffer) as a height x width
    // image of `channels` 8-bit channels; false with the host's error set.
    bool lend(host::Ref owner, int width, int height, int channels, bool is_bgr);
    void release();

    cv::Mat pixels;
    bool is_bgr = false;

private:
    host::Ref owner_;
    Py_buffer view_{};
    bool held_ = false;
};

inline bool BorrowedFrame::lend(host::Ref owner, int width, int height, int channels, bool bgr) {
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

inline void BorrowedFrame::release() {
    if (!held_) return;
    PyBuffer_Release(&view_);
    held_ = false;
    owner_ = host::Ref();
    pixels.release();
}

// An integer attribute of a screen shot (its width or height) within 0 .. 2^20, else the
// host's error.
inline bool shot_dimension(PyObject* shot, const char* name, int& out) {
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
