// Argument conversions for the bindings, in the host's own terms: numbers truncated like
// int(), images taken from any buffer (a numpy array) without a copy where the layout allows,
// fingerprints handed back as numpy arrays. All need the GIL.
#pragma once

#include "host/host.h"

#include <opencv2/core.hpp>

namespace screen_relay::arguments {

// Any real number, truncated towards zero (75.9 -> 75, True -> 1); anything that is not a
// number fails with the host's TypeError naming `function` and `parameter`.
bool truncated_int(PyObject* obj, const char* function, const char* parameter, int& out);

// An 8-bit image of shape (height, width, 3) (or 4 channels) from the buffer of `obj`.
// `pixels` refers to the buffer itself when rows are made of packed pixels, else to a copy.
class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();
    bool take(PyObject* obj, const char* function, const char* parameter);
    cv::Mat pixels;

private:
    Py_buffer view_{};
    bool held_ = false;
};

// A fresh numpy array with the contents of a CV_16SC1 matrix (shape rows x cols, int16).
PyObject* int16_array(const cv::Mat& matrix);

// A pending cv::Exception or other native failure as the host's error.
void set_native_error(const std::exception& e);

}  // namespace screen_relay::arguments
