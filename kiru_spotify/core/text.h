// The request and title text functions: the search text of a spoken request, the plain
// lowercase ASCII normal form that every comparison runs on, and its comparison tokens.
// Inputs are code units of one fixed width (1, 2 or 4 bytes), the forms in which the host
// stores its texts, so no conversion is needed on the way in. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiru::text {

struct CleanedQuery {
    // The kept words, as code-unit ranges [begin, end) of the request; the search text is
    // them joined by single spaces. Empty when every word was a filler word.
    struct Word {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Word> kept;
    std::size_t kept_length = 0;  // of the joined text
    char32_t kept_max = 0;        // its largest character
    // When nothing was kept the search text is the request itself without whitespace at
    // either end: the code units [trim_begin, trim_end) of the request.
    std::size_t trim_begin = 0;
    std::size_t trim_end = 0;
};

// Unit is std::uint8_t, std::uint16_t or std::uint32_t.
template <typename Unit>
void clean_query(const Unit* request, std::size_t size, CleanedQuery& out);

// The ASCII letter and digit runs of the lowercased text, joined by single spaces.
template <typename Unit>
void normal_form(const Unit* text, std::size_t size, std::string& out);

// The same from UTF-8 (lone surrogates as the host's three bytes), read as the code points
// the host would hold; `points` is scratch.
void normal_form_of_utf8(std::string_view text, std::vector<std::uint32_t>& points, std::string& out);

// Appends the words of a normal form, leaving out the ignored words; repeats stay.
void append_comparison_tokens(std::string_view normal, std::vector<std::string_view>& out);

}  // namespace kiru::text
