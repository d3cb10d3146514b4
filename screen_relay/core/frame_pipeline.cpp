#include "core/frame_pipeline.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace screen_relay {
namespace {

// OpenCV's own test for its integer-factor area path: the scale is computed from the
// inverse ratio in double, exactly as cv::resize does, so both agree on which path applies.
bool is_integer_area_scale(int source, int target, int& factor) {
    const double inverse = static_cast<double>(target) / source;
    const double scale = 1. / inverse;
    factor = cv::saturate_cast<int>(scale);
    return std::abs(scale - factor) < DBL_EPSILON && factor >= 1;
}

// For integer factors OpenCV sums each block of source pixels in integers and multiplies
// the sum by 1/area in float; integer sums do not depend on their order, so this faster,
// cache-friendly summation gives the very same bytes. Output is BGR whatever the input.
void block_average_bgr(const cv::Mat& image, bool is_bgr, int fx, int fy, cv::Mat& out) {
    const int channels = image.channels();
    const int width = kFingerprintWidth, height = kFingerprintHeight;
    const int row_values = image.cols * channels;
    const float scale = 1.f / static_cast<float>(fx * fy);
    const int blue = is_bgr ? 0 : 2, red = is_bgr ? 2 : 0;

    out.create(height, width, CV_8UC3);
    // fy rows of at most 255 each: 16-bit column sums suffice up to 257 rows per block.
    const bool narrow = fy <= 257;
    // Block rows are independent; OpenCV's own thread pool shares them out, as its resize does.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        std::vector<uint16_t> column16(narrow ? row_values : 0);
        std::vector<uint32_t> column32(narrow ? 0 : row_values);
        for (int by = rows.start; by < rows.end; ++by) {
            if (narrow)
                std::fill(column16.begin(), column16.end(), 0);
            else
                std::fill(column32.begin(), column32.end(), 0);
            for (int y = by * fy; y < (by + 1) * fy; ++y) {
                const uint8_t* row = image.ptr<uint8_t>(y);
                if (narrow) {
                    uint16_t* sum = column16.data();
                    for (int i = 0; i < row_values; ++i) sum[i] = static_cast<uint16_t>(sum[i] + row[i]);
                } else {
                    uint32_t* sum = column32.data();
                    for (int i = 0; i < row_values; ++i) sum[i] += row[i];
                }
            }
            uint8_t* dst = out.ptr<uint8_t>(by);
            for (int bx = 0; bx < width; ++bx) {
                uint32_t total[3] = {0, 0, 0};
                const int begin = bx * fx * channels, end = begin + fx * channels;
                for (int i = begin; i < end; i += channels) {
                    for (int c = 0; c < 3; ++c) total[c] += narrow ? column16[i + c] : column32[i + c];
                }
                dst[bx * 3 + 0] =
                    cv::saturate_cast<uint8_t>(static_cast<float>(static_cast<int>(total[blue])) * scale);
                dst[bx * 3 + 1] =
                    cv::saturate_cast<uint8_t>(static_cast<float>(static_cast<int>(total[1])) * scale);
                dst[bx * 3 + 2] =
                    cv::saturate_cast<uint8_t>(static_cast<float>(static_cast<int>(total[red])) * scale);
            }
        }
    });
}

void to_bgr(const cv::Mat& image, bool is_bgr, cv::Mat& out) {
    if (image.channels() == 4)
        cv::cvtColor(image, out, is_bgr ? cv::COLOR_BGRA2BGR : cv::COLOR_RGBA2BGR);
    else if (is_bgr)
        out = image;
    else
        cv::cvtColor(image, out, cv::COLOR_RGB2BGR);
}

}  // namespace

cv::Mat fingerprint(const cv::Mat& image, bool is_bgr) {
    CV_Assert(image.depth() == CV_8U && (image.channels() == 3 || image.channels() == 4));
    cv::Mat small;
    int fx = 0, fy = 0;
    // OpenCV halves 2 x 2 blocks with its own rounding ((sum + 2) >> 2, not a float product),
    // so that one factor goes through cv::resize itself.
    if (!image.empty() && is_integer_area_scale(image.cols, kFingerprintWidth, fx) &&
        is_integer_area_scale(image.rows, kFingerprintHeight, fy) && !(fx == 2 && fy == 2)) {
        block_average_bgr(image, is_bgr, fx, fy, small);
    } else {
        cv::Mat bgr;
        to_bgr(image, is_bgr, bgr);
        cv::resize(bgr, small, cv::Size(kFingerprintWidth, kFingerprintHeight), 0, 0, cv::INTER_AREA);
    }
    cv::Mat grey, result;
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(result, CV_16S);
    return result;
}

double mean_abs_difference(const cv::Mat& a, const cv::Mat& b) {
    CV_Assert(a.type() == CV_16SC1 && b.type() == CV_16SC1 && a.size == b.size && a.isContinuous() &&
              b.isContinuous());
    const int16_t* pa = a.ptr<int16_t>();
    const int16_t* pb = b.ptr<int16_t>();
    const size_t count = a.total();
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += std::abs(static_cast<int>(pa[i]) - static_cast<int>(pb[i]));
    return static_cast<double>(sum) / static_cast<double>(count);
}

int scaled_height(int height, int width) {
    return static_cast<int>(static_cast<double>(static_cast<int64_t>(height) * kMaxFrameWidth) / width);
}

bool encode_jpeg(const cv::Mat& image, bool is_bgr, int quality, std::vector<unsigned char>& out) {
    CV_Assert(image.depth() == CV_8U && (image.channels() == 3 || image.channels() == 4));
    cv::Mat scaled = image;
    if (image.cols > kMaxFrameWidth) {
        cv::resize(image, scaled, cv::Size(kMaxFrameWidth, scaled_height(image.rows, image.cols)), 0, 0,
                   cv::INTER_AREA);
    }
    // OpenCV's JPEG writer takes BGR, and drops a fourth channel itself, row by row.
    // A fresh matrix for the conversion: `scaled` may be the caller's own pixels.
    cv::Mat bgr;
    if (is_bgr)
        bgr = scaled;
    else
        cv::cvtColor(scaled, bgr, scaled.channels() == 4 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
    out.clear();
    return cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, quality});
}

std::string base64_encode(const unsigned char* data, size_t size) {
    static constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((size + 2) / 3 * 4, '=');
    char* dst = out.data();
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        *dst++ = kBase64Alphabet[v >> 18];
        *dst++ = kBase64Alphabet[(v >> 12) & 63];
        *dst++ = kBase64Alphabet[(v >> 6) & 63];
        *dst++ = kBase64Alphabet[v & 63];
    }
    if (size - i == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        dst[0] = kBase64Alphabet[v >> 18];
        dst[1] = kBase64Alphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        dst[0] = kBase64Alphabet[v >> 18];
        dst[1] = kBase64Alphabet[(v >> 12) & 63];
        dst[2] = kBase64Alphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace screen_relay
