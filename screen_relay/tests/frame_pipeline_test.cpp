#include "core/frame_pipeline.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace screen_relay {
namespace {

// A picture whose every 36 x 64 block is one grey level, so its fingerprint is known exactly.
cv::Mat blocks(const cv::Mat& levels, int block, int channels) {
    cv::Mat grey;
    cv::resize(levels, grey, cv::Size(levels.cols * block, levels.rows * block), 0, 0, cv::INTER_NEAREST);
    cv::Mat out;
    cv::cvtColor(grey, out, channels == 4 ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2BGR);
    return out;
}

cv::Mat random_picture(int width, int height, int channels, uint64_t seed) {
    cv::Mat out(height, width, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(out, cv::RNG::UNIFORM, 0, 256);
    return out;
}

// What the fingerprint must be: OpenCV's own area resize of the BGR picture, then grey.
cv::Mat opencv_fingerprint(const cv::Mat& bgr) {
    cv::Mat small, grey, out;
    cv::resize(bgr, small, cv::Size(kFingerprintWidth, kFingerprintHeight), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(out, CV_16S);
    return out;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size == b.size && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

TEST(Fingerprint, OfAPictureOfBlocksIsItsLevels) {
    cv::Mat levels(kFingerprintHeight, kFingerprintWidth, CV_8UC1);
    cv::RNG(3).fill(levels, cv::RNG::UNIFORM, 0, 256);
    cv::Mat expected;
    levels.convertTo(expected, CV_16S);
    for (const int channels : {3, 4}) {
        const cv::Mat fp = fingerprint(blocks(levels, 40, channels), true);
        EXPECT_EQ(fp.type(), CV_16SC1);
        EXPECT_TRUE(same(fp, expected)) << channels << " channels";
    }
}

struct Size {
    int width, height;
};

class FingerprintSizes : public ::testing::TestWithParam<Size> {};

// The integer-factor sizes take the block-sum path, the others OpenCV's resize: both must
// give OpenCV's bytes.
TEST_P(FingerprintSizes, IsOpenCVsAreaResizeAndGrey) {
    const Size size = GetParam();
    const cv::Mat bgr =
        random_picture(size.width, size.height, 3, static_cast<uint64_t>(size.width + size.height));
    EXPECT_TRUE(same(fingerprint(bgr, true), opencv_fingerprint(bgr)));
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    EXPECT_TRUE(same(fingerprint(bgra, true), opencv_fingerprint(bgr)));
}

INSTANTIATE_TEST_SUITE_P(Fingerprint, FingerprintSizes,
                         ::testing::Values(Size{2560, 1440}, Size{1920, 1080}, Size{1366, 768}, Size{128, 72},
                                           Size{64, 36}, Size{1281, 37}, Size{128, 36}, Size{3840, 2160}));

TEST(Fingerprint, IsTheSameForAnRgbFrameAndItsBgrForm) {
    const cv::Mat rgb = random_picture(1280, 720, 3, 8);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    EXPECT_TRUE(same(fingerprint(rgb, false), fingerprint(bgr, true)));
}

TEST(ChangeTest, ThresholdIsAStrictMeanAboveZeroPointEight) {
    const cv::Mat base(kFingerprintHeight, kFingerprintWidth, CV_16SC1, cv::Scalar(100));
    auto raised = [&](int count) {
        cv::Mat fp = base.clone();
        for (int i = 0; i < count; ++i) fp.at<int16_t>(i) = 101;
        return fp;
    };
    EXPECT_DOUBLE_EQ(mean_abs_difference(raised(1843), base), 1843.0 / 2304.0);
    EXPECT_FALSE(fingerprint_changed(raised(1843), base));
    EXPECT_TRUE(fingerprint_changed(raised(1844), base));
    // Differences are signed and never wrap: black against white is 255 either way.
    const cv::Mat black(kFingerprintHeight, kFingerprintWidth, CV_16SC1, cv::Scalar(0));
    const cv::Mat white(kFingerprintHeight, kFingerprintWidth, CV_16SC1, cv::Scalar(255));
    EXPECT_DOUBLE_EQ(mean_abs_difference(black, white), 255.0);
    EXPECT_DOUBLE_EQ(mean_abs_difference(white, black), 255.0);
}

struct Scaling {
    int width, height, sent_width, sent_height;
};

class EncodeSizes : public ::testing::TestWithParam<Scaling> {};

TEST_P(EncodeSizes, ScalesDownToAtMost1280ColumnsAndNeverUp) {
    const Scaling s = GetParam();
    const cv::Mat bgr = random_picture(s.width, s.height, 3, 5);
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(encode_jpeg(bgr, true, 70, jpeg));
    const cv::Mat decoded = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.cols, s.sent_width);
    EXPECT_EQ(decoded.rows, s.sent_height);
}

INSTANTIATE_TEST_SUITE_P(Encode, EncodeSizes,
                         ::testing::Values(Scaling{1280, 720, 1280, 720}, Scaling{2560, 1440, 1280, 720},
                                           Scaling{1366, 768, 1280, 719}, Scaling{800, 600, 800, 600},
                                           Scaling{1281, 3, 1280, 2}));

TEST(Encode, IsOpenCVsJpegOfTheScaledBgrFrameAtTheGivenQuality) {
    const cv::Mat rgb = random_picture(2560, 1440, 3, 6);
    cv::Mat bgr, scaled;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::resize(bgr, scaled, cv::Size(1280, 720), 0, 0, cv::INTER_AREA);
    for (const int quality : {10, 70, 95}) {
        std::vector<unsigned char> expected, from_bgr, from_rgb;
        ASSERT_TRUE(cv::imencode(".jpg", scaled, expected, {cv::IMWRITE_JPEG_QUALITY, quality}));
        ASSERT_TRUE(encode_jpeg(bgr, true, quality, from_bgr));
        ASSERT_TRUE(encode_jpeg(rgb, false, quality, from_rgb));
        EXPECT_EQ(from_bgr, expected) << quality;
        EXPECT_EQ(from_rgb, expected) << quality;
    }
}

TEST(Encode, LeavesTheCallersPixelsAlone) {
    for (const bool is_bgr : {true, false}) {
        const cv::Mat image = random_picture(640, 360, 3, 9);
        const cv::Mat before = image.clone();
        std::vector<unsigned char> jpeg;
        ASSERT_TRUE(encode_jpeg(image, is_bgr, 70, jpeg));
        EXPECT_TRUE(same(image, before)) << is_bgr;
    }
}

std::string base64_of(const std::string& bytes) {
    return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Base64, IsRfc4648WithPaddingAndNoLineBreaks) {
    // The test vectors of RFC 4648, section 10, and the two last letters of the alphabet.
    const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                      {"f", "Zg=="},
                                                                      {"fo", "Zm8="},
                                                                      {"foo", "Zm9v"},
                                                                      {"foob", "Zm9vYg=="},
                                                                      {"fooba", "Zm9vYmE="},
                                                                      {"foobar", "Zm9vYmFy"},
                                                                      {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(base64_of(bytes), text) << text;
    const std::string long_text = base64_of(std::string(3000, '\x01'));
    EXPECT_EQ(long_text.size(), 4000u);
    EXPECT_EQ(long_text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace screen_relay
