#include "core/native_failure.h"

#include <opencv2/core.hpp>

#include <exception>
#include <new>

namespace screen_relay {

NativeFailure current_native_failure() {
    try {
        throw;
    } catch (const cv::Exception& e) {
        return {e.code == cv::Error::StsNoMem, e.what()};
    } catch (const std::bad_alloc& e) {
        return {true, e.what()};
    } catch (const std::exception& e) {
        return {false, e.what()};
    } catch (...) {
        return {false, "unknown native error"};
    }
}

}  // namespace screen_relay
