// Argument conversions for the bindings, in the host's own terms: numbers truncated like
// int(), images taken from any buffer (a numpy array) without a copy where the layout allows,
// fingerprints handed back as numpy arrays. All need the GIL.
#pragma once

#include "core/native_failure.h"
#include "host/host.h"

#include <opencv2/core.hpp>

#include <climits>

namespace screen_relay::arguments {

// Any real number, truncated towards zero (75.9 -> 75, True -> 1); anything that is not a
// number fails with the host's TypeError naming `function` and `parameter`.
bool truncated_int(PyObject* obj, const char* function, const char* parameter, int& out);

// The largest height or width of an image handed in: a row of it, four bytes a pixel, still
// counts in OpenCV's int.
constexpr int kMaxImageSide = INT_MAX / 4;

// An 8-bit image of shape (height, width, 3) (or 4 channels) from the buffer of `obj`.
// `pixels` refers to the buffer itself when rows are made of packed pixels or are the first
// three channels of four-channel pixels (then `pixels` has four channels), else to a copy.
class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();
    // False with the host's error set: TypeError for what is not such an image, ValueError
    // past kMaxImageSide, MemoryError or RuntimeError when the copy cannot be made.
    bool take(PyObject* obj, const char* function, const char* parameter);
    cv::Mat pixels;

private:
    Py_buffer view_{};
    bool held_ = false;
};

// A fresh numpy array with the contents of a CV_16SC1 matrix (shape rows x cols, int16).
PyObject* int16_array(const cv::Mat& matrix);

// Runs `work` (plain C++, no interpreter calls) with the GIL released. Whatever it throws is
// caught before the GIL is taken back and becomes the host's error (host::set_error; false).
template <typename Work>
HOST_CATCHES_EXIT_UNWINDING bool without_gil(Work&& work) {
    NativeFailure failure;
    bool failed = false;
    {
        host::GilRelease unlocked;
        try {
            work();
        } catch (const host::ExitUnwinding&) {
            throw;
        } catch (...) {
            failed = true;
            failure = current_native_failure();
        }
    }
    if (failed) host::set_error(failure);
    return !failed;
}

}  // namespace screen_relay::arguments
