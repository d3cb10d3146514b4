// The live session's two message forms, written as the host's json.dumps writes them with
// its defaults: ", " and ": " separators, ASCII only, lowercase \u escapes, surrogate pairs
// beyond U+FFFF and lone surrogates escaped as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen_relay {

// Text handed over as code units of one width (the interpreter stores str as 1, 2 or 4 byte
// units); each unit is one code point.
struct CodePoints {
    const void* data = nullptr;
    size_t length = 0;
    int unit_size = 1;  // 1, 2 or 4
};

// A message is the fixed text before the string, the escaped string and the fixed text after.
struct MessageFrame {
    std::string_view prefix;
    std::string_view suffix;
};

// {"realtimeInput": {"video": {"mimeType": "image/jpeg", "data": "<b64>"}}}
MessageFrame frame_message_frame();
// {"clientContent": {"turns": [{"role": "user", "parts": [{"text": "<text>"}]}], "turnComplete": true}}
MessageFrame turn_message_frame();

// Length of the escaped form of `text` (without quotes), then the escaped text itself
// written to `out`, which must hold that many bytes. Returns the end of what was written.
size_t json_escaped_length(const CodePoints& text);
char* write_json_escaped(const CodePoints& text, char* out);

// The texts of the two notices.
extern const std::string_view kDefaultStartNotice;
extern const std::string_view kStopNotice;

}  // namespace screen_relay
