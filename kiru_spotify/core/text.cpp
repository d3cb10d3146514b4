#include "core/text.h"

#include "core/unicode_classes.h"
#include "core/utf8_text.h"
#include "core/word_sets.h"

namespace kiru::text {
namespace {

bool is_kept_punctuation(char32_t c) { return c == '\'' || c == '&' || c == '.' || c == '-'; }

// Part of a word of the search text: a word character or one of the four kept marks.
// (No word character is whitespace; the table generator checks that.)
inline bool is_word_part(char32_t c) { return unicode::is_word_char(c) || is_kept_punctuation(c); }

bool is_ascii_letter_or_digit(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Whether the word's full lowercase form is a filler word. Only a lowercase form of at most
// 8 ASCII characters can be one, which stops the work at the first character outside it.
template <typename Unit>
bool is_filler_word(const Unit* word, std::size_t size) {
    using vocabulary::ShortWordSet;
    std::uint64_t key = 0;
    std::size_t length = 0;
    auto append = [&](char32_t c) {
        // A zero byte would be lost in the packed form; no filler word has one.
        if (c == 0 || c >= 128 || length == ShortWordSet::kLongest) return false;
        key |= std::uint64_t{c} << (8 * length++);
        return true;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char32_t c = word[i];
        if (c < 128) {
            if (!append(ascii_lower(c))) return false;
            continue;
        }
        const std::u32string_view mapped = unicode::lowercase_with_ascii(c);
        if (mapped.empty()) return false;
        for (char32_t m : mapped) {
            if (!append(m)) return false;
        }
    }
    return vocabulary::kFillerSet.contains(key);
}

}  // namespace

template <typename Unit>
void clean_query(const Unit* request, std::size_t size, CleanedQuery& out) {
    out.kept.clear();
    out.kept_length = 0;
    out.kept_max = 0;
    // A word is a run of word characters and the four kept punctuation marks; whitespace
    // and every other character (each replaced by a space) end it.
    std::size_t i = 0;
    while (i < size) {
        if (!is_word_part(request[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < size && is_word_part(request[i])) ++i;
        if (is_filler_word(request + begin, i - begin)) continue;
        for (std::size_t k = begin; k < i; ++k) {
            if (request[k] > out.kept_max) out.kept_max = request[k];
        }
        out.kept_length += (out.kept.empty() ? 0 : 1) + (i - begin);
        out.kept.push_back({begin, i});
    }
    if (!out.kept.empty()) return;
    std::size_t begin = 0, end = size;
    while (begin < end && unicode::is_whitespace(request[begin])) ++begin;
    while (end > begin && unicode::is_whitespace(request[end - 1])) --end;
    out.trim_begin = begin;
    out.trim_end = end;
}

template <typename Unit>
void normal_form(const Unit* text, std::size_t size, std::string& out) {
    out.clear();
    bool pending_space = false;
    auto emit = [&](char32_t c) {
        if (is_ascii_letter_or_digit(c)) {
            if (pending_space && !out.empty()) out.push_back(' ');
            pending_space = false;
            out.push_back(static_cast<char>(c));
        } else {
            pending_space = true;
        }
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char32_t c = text[i];
        if (c < 128) {
            emit(ascii_lower(c));
            continue;
        }
        // Letters outside ASCII are dropped, except for the ASCII part of their lowercase
        // form (the capital I with a dot above leaves an i).
        const std::u32string_view mapped = unicode::lowercase_with_ascii(c);
        if (mapped.empty()) {
            pending_space = true;
            continue;
        }
        for (char32_t m : mapped) emit(m);
    }
}

void append_comparison_tokens(std::string_view normal, std::vector<std::string_view>& out) {
    std::size_t i = 0;
    while (i < normal.size()) {
        std::size_t end = normal.find(' ', i);
        if (end == std::string_view::npos) end = normal.size();
        const std::string_view word = normal.substr(i, end - i);
        if (!word.empty() && !vocabulary::is_ignored(word)) out.push_back(word);
        i = end + 1;
    }
}

template void clean_query(const std::uint8_t*, std::size_t, CleanedQuery&);
template void clean_query(const std::uint16_t*, std::size_t, CleanedQuery&);
template void clean_query(const std::uint32_t*, std::size_t, CleanedQuery&);
void normal_form_of_utf8(std::string_view text, std::vector<std::uint32_t>& points, std::string& out) {
    utf8::code_points(text, points);
    normal_form(points.data(), points.size(), out);
}

template void normal_form(const std::uint8_t*, std::size_t, std::string&);
template void normal_form(const std::uint16_t*, std::size_t, std::string&);
template void normal_form(const std::uint32_t*, std::size_t, std::string&);

}  // namespace kiru::text
