/*
 * Formats one listing row in columns, measuring text through the utf8 helpers instead of raw byte
 * counts.
 */
#include "core/debug_listing.h"

#include <cstdio>

#include "core/utf8_text.h"

namespace kiru {

std::string debug_listing_line(double score, std::string_view type, std::string_view title) {
    char number[64];
    std::snprintf(number, sizeof number, "%7.1f", score);
    std::string line = "[Spotify] ";
    line += number;
    line += ' ';
    line += type;
    // "track" gains three spaces; a type of eight or more characters stays whole and shifts the
    // title right.
    for (std::size_t width = utf8::length(type); width < 8; ++width) line += ' ';
    line += ' ';
    line += utf8::prefix(title, 60);
    return line;
}

}  // namespace kiru
