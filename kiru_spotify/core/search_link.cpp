/*
 * Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: é (C3 A9) gives
 * %C3%A9.
 */
#include "core/search_link.h"

namespace kiru {
namespace {

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~' || c == '/';
}

}  // namespace

std::string spotify_search_link(std::string_view utf8_query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string link = "spotify:search:";
    for (char ch : utf8_query) {
        // Where char is signed, a byte above 0x7F would be negative and its shifted value would
        // index before kHex.
        auto c = static_cast<unsigned char>(ch);
        if (kept_as_is(c)) {
            link += ch;
        } else {
            link += '%';
            link += kHex[c >> 4];
            link += kHex[c & 0xF];
        }
    }
    return link;
}

}  // namespace kiru
