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
    EXPECT_EQ(no_memory.kind, NativeFailure::Kind::OutOfMemory);

    const NativeFailure cv_no_memory = failure_of([] { CV_Error(cv::Error::StsNoMem, "out of room"); });
    EXPECT_EQ(cv_no_memory.kind, NativeFailure::Kind::OutOfMemory);
    EXPECT_NE(cv_no_memory.text.find("out of room"), std::string::npos) << cv_no_memory.text;

    // OpenCV's own failure, as the encoder throws it for an image it cannot take.
    const NativeFailure assertion = failure_of([] { CV_Assert(1 + 1 == 3); });
    EXPECT_EQ(assertion.kind, NativeFailure::Kind::Standard);
    EXPECT_NE(assertion.text.find("1 + 1 == 3"), std::string::npos) << assertion.text;

    const NativeFailure plain = failure_of([] { throw std::runtime_error("plain text"); });
    EXPECT_EQ(plain.kind, NativeFailure::Kind::Standard);
    EXPECT_EQ(plain.text, "plain text");

    const NativeFailure odd = failure_of([] { throw 42; });
    EXPECT_EQ(odd.kind, NativeFailure::Kind::Unknown);
    EXPECT_EQ(odd.text, "unexpected C++ exception");
}

}  // namespace
}  // namespace screen_relay
