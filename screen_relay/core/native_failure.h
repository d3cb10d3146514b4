// What a failure of the native pixel work amounts to, taken where it is caught (without the
// interpreter) so that it can be reported once the GIL is back: OpenCV's cv::Exception, a
// failed allocation, or any other exception. The one place that knows OpenCV's error kinds.
#pragma once

#include <string>

namespace screen_relay {

struct NativeFailure {
    bool out_of_memory = false;  // std::bad_alloc or OpenCV's StsNoMem
    std::string text;            // what() of the exception
};

// Call only inside a catch block: classifies the exception being handled.
NativeFailure current_native_failure();

}  // namespace screen_relay
