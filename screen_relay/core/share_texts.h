// The texts that the capture worker, the share manager, the capture back-ends, the frame
// sender and the overlay print and emit: their wording,
// the rate and durations written as the host writes them, and the cut of a capture error.
// UTF-8, except the cut, which works on the host's own text.
#pragma once

#include "core/live_messages.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace screen_relay::texts {

// The worker's.
inline constexpr std::string_view kCaptureStarted = "[ScreenShare] Capture thread started";
inline constexpr std::string_view kNoBackend = "Screen capture lib missing \xe2\x80\x94 pip install mss pillow";
std::string capture_stopped(long long sent, long long skipped);

// A failed cycle's error is printed whole after this tag and emitted cut to its first
// kCaptureErrorLength characters.
inline constexpr std::string_view kCaptureErrorTag = "[ScreenShare] Capture error: ";
constexpr size_t kCaptureErrorLength = 80;
// The first kCaptureErrorLength code points of `error` exactly as the host's text[:80]
// takes them, in UTF-16: a code point beyond U+FFFF as its surrogate pair, a lone surrogate
// as the one unit it is, so that the host gets back the same code points.
std::u16string capture_error_for_signal(const CodePoints& error);

// The manager's.
inline constexpr std::string_view kNotAvailable = "Screen capture not available.\nRun: pip install mss pillow";
inline constexpr std::string_view kActiveStatus = "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing ACTIVE";
inline constexpr std::string_view kErrorTag = "[ScreenShare] Error: ";
std::string started_line(double fps);
std::string stopped_status(long long frames, double elapsed_seconds);
std::string stopped_line(long long frames, double elapsed_seconds);

// The capture back-ends', printed while the module loads when their library is missing.
inline constexpr std::string_view kMssMissing =
    "[ScreenShare] mss not found \xe2\x80\x94 pip install mss  (fallback: PIL)";
inline constexpr std::string_view kPillowMissing = "[ScreenShare] PIL not found \xe2\x80\x94 pip install Pillow";

// The overlay's failure, and a frame sender's send that failed, each followed by str(error).
inline constexpr std::string_view kOverlayErrorTag = "[ScreenShare] overlay: ";
inline constexpr std::string_view kSendFailedTag = "[ScreenSender] Send failed: ";

// The frame sender's, when it starts and stops dropping frames for a loop that is behind.
std::string sender_dropping_started(long long waiting);
std::string sender_dropping_ended(long long dropped);

// `value` as the host's repr() writes a float: the shortest digits that read back as the
// same value, positional for exponents from -4 to 15 (".0" kept on whole numbers), else
// d.ddde+XX.
std::string float_repr(double value);

}  // namespace screen_relay::texts
