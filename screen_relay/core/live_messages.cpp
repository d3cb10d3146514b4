#include "core/live_messages.h"

#include <cstring>

namespace screen_relay {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Extra bytes that one code point needs beyond its own byte: 0 for plain characters.
inline size_t extra_for(uint32_t c) {
    if (c >= 0x20 && c <= 0x7e) return (c == '"' || c == '\\') ? 1 : 0;
    if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 1;
    if (c > 0xffff) return 11;  // two \uXXXX escapes
    return 5;
}

inline char* write_u_escape(char* out, uint32_t unit) {
    out[0] = '\\';
    out[1] = 'u';
    out[2] = kHex[(unit >> 12) & 15];
    out[3] = kHex[(unit >> 8) & 15];
    out[4] = kHex[(unit >> 4) & 15];
    out[5] = kHex[unit & 15];
    return out + 6;
}

inline char* write_one(char* out, uint32_t c) {
    if (c >= 0x20 && c <= 0x7e) {
        if (c == '"' || c == '\\') *out++ = '\\';
        *out++ = static_cast<char>(c);
        return out;
    }
    switch (c) {
        case '\b':
            *out++ = '\\';
            *out++ = 'b';
            return out;
        case '\f':
            *out++ = '\\';
            *out++ = 'f';
            return out;
        case '\n':
            *out++ = '\\';
            *out++ = 'n';
            return out;
        case '\r':
            *out++ = '\\';
            *out++ = 'r';
            return out;
        case '\t':
            *out++ = '\\';
            *out++ = 't';
            return out;
        default: break;
    }
    if (c > 0xffff) {
        const uint32_t v = c - 0x10000;
        out = write_u_escape(out, 0xd800 | (v >> 10));
        return write_u_escape(out, 0xdc00 | (v & 0x3ff));
    }
    return write_u_escape(out, c);  // a lone surrogate is written as it stands
}

// Runs of plain ASCII (the whole of a base64 frame) are checked a block at a time, in a loop
// simple enough for the compiler to vectorise, and copied whole.
constexpr size_t kBlock = 64;

inline bool plain_block(const uint8_t* p) {
    uint8_t bad = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const uint8_t c = p[i];
        bad |= static_cast<uint8_t>((c < 0x20) | (c > 0x7e) | (c == '"') | (c == '\\'));
    }
    return bad == 0;
}

template <class Unit>
size_t escaped_length(const Unit* s, size_t n) {
    size_t extra = 0;
    size_t i = 0;
    if constexpr (sizeof(Unit) == 1) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
        while (i < n) {
            if (i + kBlock <= n && plain_block(p + i)) {
                i += kBlock;
                continue;
            }
            extra += extra_for(p[i]);
            ++i;
        }
    } else {
        for (; i < n; ++i) extra += extra_for(static_cast<uint32_t>(s[i]));
    }
    return n + extra;
}

template <class Unit>
char* write_escaped(const Unit* s, size_t n, char* out) {
    size_t i = 0;
    if constexpr (sizeof(Unit) == 1) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
        while (i < n) {
            size_t run = i;
            while (run + kBlock <= n && plain_block(p + run)) run += kBlock;
            if (run > i) {
                std::memcpy(out, p + i, run - i);
                out += run - i;
                i = run;
                continue;
            }
            out = write_one(out, p[i]);
            ++i;
        }
    } else {
        for (; i < n; ++i) out = write_one(out, static_cast<uint32_t>(s[i]));
    }
    return out;
}

}  // namespace

MessageFrame frame_message_frame() {
    return {R"({"realtimeInput": {"video": {"mimeType": "image/jpeg", "data": ")", R"("}}})"};
}

MessageFrame turn_message_frame() {
    return {R"({"clientContent": {"turns": [{"role": "user", "parts": [{"text": ")",
            R"("}]}], "turnComplete": true}})"};
}

size_t json_escaped_length(const CodePoints& text) {
    switch (text.unit_size) {
        case 1: return escaped_length(static_cast<const uint8_t*>(text.data), text.length);
        case 2: return escaped_length(static_cast<const uint16_t*>(text.data), text.length);
        default: return escaped_length(static_cast<const uint32_t*>(text.data), text.length);
    }
}

char* write_json_escaped(const CodePoints& text, char* out) {
    switch (text.unit_size) {
        case 1: return write_escaped(static_cast<const uint8_t*>(text.data), text.length, out);
        case 2: return write_escaped(static_cast<const uint16_t*>(text.data), text.length, out);
        default: return write_escaped(static_cast<const uint32_t*>(text.data), text.length, out);
    }
}

const std::string_view kDefaultStartNotice =
    "User ne screen sharing ON kar di hai. Ab tum user ki screen real-time mein dekh sakti ho. "
    "Jo bhi screen pe chal raha hai uske baare mein helpful commentary do. User ke questions ka "
    "jawab screen context ke saath do. Pehle ek baar bolo ki 'Main ab tumhari screen dekh sakti "
    "hoon!'";

const std::string_view kStopNotice = "Screen sharing band ho gayi. Ab normal conversation mode mein aao.";

}  // namespace screen_relay
