#include "core/native_failure.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <new>
#include <stdexcept>

namespace screen_relay {
namespace {

NativeFailure failure_of(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (...) {
        return current_native_failure();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(NativeFailure, TellsAFailedAllocationFromOtherErrorsAndKeepsTheirText) {
    const NativeFailure no_memory = failure_of([] { throw std::bad_alloc(); });
    EXPECT_TRUE(no_memory.out_of_memory);

    const NativeFailure cv_no_memory = failure_of([] { CV_Error(cv::Error::StsNoMem, "out of room"); });
    EXPECT_TRUE(cv_no_memory.out_of_memory);

    // OpenCV's own failure, as the encoder throws it for an image it cannot take.
    const NativeFailure assertion = failure_of([] { CV_Assert(1 + 1 == 3); });
    EXPECT_FALSE(assertion.out_of_memory);
    EXPECT_NE(assertion.text.find("1 + 1 == 3"), std::string::npos) << assertion.text;

    const NativeFailure plain = failure_of([] { throw std::runtime_error("plain text"); });
    EXPECT_FALSE(plain.out_of_memory);
    EXPECT_EQ(plain.text, "plain text");

    const NativeFailure odd = failure_of([] { throw 42; });
    EXPECT_FALSE(odd.out_of_memory);
    EXPECT_EQ(odd.text, "unknown native error");
}

}  // namespace
}  // namespace screen_relay
