// The capture worker's per-frame work: fingerprint, change test, scaling, JPEG and base64.
// Plain C++ and OpenCV; nothing here touches the interpreter, so it all runs without the GIL.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace screen_relay {

constexpr int kFingerprintWidth = 64;
constexpr int kFingerprintHeight = 36;
constexpr int kMaxFrameWidth = 1280;
constexpr double kChangeThreshold = 0.8;

// The 36 x 64 grey thumbnail (CV_16SC1) of an 8-bit image, exactly as OpenCV's INTER_AREA
// resize of its BGR form followed by COLOR_BGR2GRAY. `image` is CV_8UC3 or CV_8UC4 (any row
// step); its first three channels are blue, green, red when `is_bgr`, else red, green, blue
// (a fourth channel is ignored).
cv::Mat fingerprint(const cv::Mat& image, bool is_bgr);

// Mean over all pixels of |a - b| for two fingerprints.
double mean_abs_difference(const cv::Mat& a, const cv::Mat& b);

// True when a frame with fingerprint `now` differs enough from the last one sent.
inline bool fingerprint_changed(const cv::Mat& now, const cv::Mat& last_sent) {
    return mean_abs_difference(now, last_sent) > kChangeThreshold;
}

// Height of a frame `height` high and `width` wide once scaled to `kMaxFrameWidth` columns,
// truncated towards zero.
int scaled_height(int height, int width);

// JPEG bytes of `image` (same layout rules as `fingerprint`), scaled down with INTER_AREA to
// at most kMaxFrameWidth columns first. Returns false when the encoder reports failure;
// OpenCV's own errors are thrown as cv::Exception.
bool encode_jpeg(const cv::Mat& image, bool is_bgr, int quality, std::vector<unsigned char>& out);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(const unsigned char* data, size_t size);

}  // namespace screen_relay
