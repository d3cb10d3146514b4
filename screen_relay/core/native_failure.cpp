#include "core/native_failure.h"

#include <opencv2/core.hpp>

namespace screen_relay {

NativeFailure current_native_failure() {
    try {
        throw;
    } catch (const cv::Exception& error) {
        if (error.code == cv::Error::StsNoMem) return {NativeFailure::Kind::OutOfMemory, error.what()};
        return host::current_native_error();
    } catch (...) {
        return host::current_native_error();
    }
}

}  // namespace screen_relay
