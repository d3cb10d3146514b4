/*
 * Walks UTF-8 text one code point at a time. Counting, cutting and trimming all move a byte offset
 * through one shared decoder, so they agree on where a character begins. Malformed input does not
 * fail: the byte stands as one character of its own value. Returned views point into the caller's
 * text, which must outlive them.
 */
#include "core/utf8_text.h"

#include <cstdint>

#include "core/unicode_classes.h"

namespace kiru::utf8 {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the code point at `at`, advancing `at`; malformed bytes count one each.
std::uint32_t decode(std::string_view text, std::size_t& at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // Tests the sequence's last byte up front, so the loop below cannot read past the end: with
    // two bytes left, a lead wanting two more counts alone.
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
        ++at;
        return lead;
    }
    // The mask keeps the lead's payload bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        // Only the lead is consumed, so the byte that broke the sequence is decoded afresh next.
        if (!is_continuation(next)) {
            ++at;
            return lead;
        }
        point = (point << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return point;
}

}  // namespace

void code_points(std::string_view text, std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::size_t at = 0; at < text.size();) out.push_back(decode(text, at));
}

std::size_t length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) decode(text, at);
    return count;
}

std::string_view prefix(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) decode(text, at);
    return text.substr(0, at);
}

std::string_view strip(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!unicode::is_whitespace(decode(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        // Moves only past non-whitespace, so inner spaces stay and trailing ones fall off.
        if (!unicode::is_whitespace(decode(text, at))) end = at;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace kiru::utf8
