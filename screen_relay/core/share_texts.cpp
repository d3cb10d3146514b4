#include "core/share_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace screen_relay::texts {
namespace {

// Elapsed seconds as the C conversion "%.Nf" writes them.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

uint32_t code_point_at(const CodePoints& text, size_t i) {
    switch (text.unit_size) {
        case 1: return static_cast<const uint8_t*>(text.data)[i];
        case 2: return static_cast<const uint16_t*>(text.data)[i];
        default: return static_cast<const uint32_t*>(text.data)[i];
    }
}

}  // namespace

std::string capture_stopped(long long sent, long long skipped) {
    return "[ScreenShare] Capture thread stopped (sent " + std::to_string(sent) + ", skipped " +
           std::to_string(skipped) + " unchanged)";
}

std::u16string capture_error_for_signal(const CodePoints& error) {
    const size_t count = std::min(error.length, kCaptureErrorLength);
    std::u16string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = code_point_at(error, i);
        if (c > 0xffff) {
            out.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string started_line(double fps) { return "[ScreenShare] Started at " + float_repr(fps) + " fps"; }

std::string stopped_status(long long frames, double elapsed_seconds) {
    return "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing stopped (" + std::to_string(frames) + " frames, " +
           fixed(elapsed_seconds, 0) + "s)";
}

std::string stopped_line(long long frames, double elapsed_seconds) {
    return "[ScreenShare] Stopped \xe2\x80\x94 " + std::to_string(frames) + " frames in " +
           fixed(elapsed_seconds, 1) + "s";
}

std::string sender_dropping_started(long long waiting) {
    return "[ScreenSender] Dropping frames \xe2\x80\x94 " + std::to_string(waiting) +
           " sends already waiting on the live session's loop";
}

std::string sender_dropping_ended(long long dropped) {
    return "[ScreenSender] Sending frames again \xe2\x80\x94 " + std::to_string(dropped) + " dropped";
}

std::string float_repr(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (written.ec != std::errc()) return "?";
    const std::string scientific(buffer, written.ptr);
    const size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits = scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += tail;
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= whole)
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        else
            out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

}  // namespace screen_relay::texts
