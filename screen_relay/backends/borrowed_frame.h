// A frame lent by a capture back-end: the pixels of a host object read through its buffer,
// without a copy.
#pragma once

#include "host/host.h"

#include <opencv2/core.hpp>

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

// An integer attribute of a screen shot (its width or height) within 0 .. 2^20, else the
// host's error.
bool shot_dimension(PyObject* shot, const char* name, int& out);

}  // namespace screen_relay::backends
