#include "core/sequence_matcher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiru::matching {
namespace {

struct Match {
    std::size_t a_start;
    std::size_t b_start;
    std::size_t size;
};

struct Range {
    std::size_t alo, ahi, blo, bhi;
};

// Kept per thread so that the usual short texts allocate nothing after the first call.
struct Scratch {
    // b's indexed positions of each byte, ascending, as a chain: next_position[j] follows j.
    std::vector<std::uint32_t> next_position;
    // Run lengths of the longest-match search by b position + 1, for the current and the
    // previous step (by the step's parity), with the step that wrote each entry.
    std::array<std::vector<std::uint32_t>, 2> run_length;
    std::array<std::vector<std::uint64_t>, 2> written_at;
    std::vector<Range> pending;
};

constexpr std::uint32_t kNoPosition = UINT32_MAX;

Scratch& thread_scratch() {
    thread_local Scratch scratch;
    return scratch;
}

class Matcher {
public:
    Matcher(std::string_view a, std::string_view b, Scratch& scratch) : a_(a), b_(b), s_(scratch) { index_b(); }

    std::size_t matched_size() {
        std::size_t total = 0;
        s_.pending.clear();
        s_.pending.push_back({0, a_.size(), 0, b_.size()});
        while (!s_.pending.empty()) {
            const Range r = s_.pending.back();
            s_.pending.pop_back();
            const Match m = longest_match(r.alo, r.ahi, r.blo, r.bhi);
            if (m.size == 0) continue;
            total += m.size;
            if (r.alo < m.a_start && r.blo < m.b_start) s_.pending.push_back({r.alo, m.a_start, r.blo, m.b_start});
            if (m.a_start + m.size < r.ahi && m.b_start + m.size < r.bhi)
                s_.pending.push_back({m.a_start + m.size, r.ahi, m.b_start + m.size, r.bhi});
        }
        return total;
    }

private:
    static unsigned byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

    void index_b() {
        const std::size_t n = b_.size();
        first_.fill(kNoPosition);
        s_.next_position.resize(n);
        for (std::size_t j = n; j-- > 0;) {
            const unsigned c = byte_at(b_, j);
            s_.next_position[j] = first_[c];
            first_[c] = static_cast<std::uint32_t>(j);
        }
        // The popularity rule: in a long b, a byte that makes up more than about 1% of it
        // leaves the index (it can still join a match by the widening below).
        if (n >= 200) {
            std::array<std::size_t, 256> count{};
            for (std::size_t j = 0; j < n; ++j) ++count[byte_at(b_, j)];
            const std::size_t limit = n / 100 + 1;
            for (std::size_t c = 0; c < 256; ++c) {
                if (count[c] > limit) first_[c] = kNoPosition;
            }
        }
        for (int parity = 0; parity < 2; ++parity) {
            s_.run_length[parity].resize(n + 1);
            s_.written_at[parity].assign(n + 1, 0);
        }
    }

    // The longest common run inside a[alo, ahi) and b[blo, bhi): the first found in a, then
    // in b, among the equally long ones; then widened over equal neighbours on both sides.
    Match longest_match(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        std::size_t best_i = alo, best_j = blo, best = 0;
        ++step_;  // keeps the entries of an earlier search from reading as the previous step
        for (std::size_t i = alo; i < ahi; ++i) {
            ++step_;
            const int current = static_cast<int>(step_ & 1), previous = current ^ 1;
            // The chain ends in kNoPosition, which is past every bhi.
            for (std::uint32_t p = first_[byte_at(a_, i)]; p < bhi; p = s_.next_position[p]) {
                if (p < blo) continue;
                const std::size_t j = p;
                const std::uint32_t before =
                    s_.written_at[previous][j] == step_ - 1 ? s_.run_length[previous][j] : 0;
                const std::uint32_t k = before + 1;
                s_.run_length[current][j + 1] = k;
                s_.written_at[current][j + 1] = step_;
                if (k > best) {
                    best_i = i + 1 - k;
                    best_j = j + 1 - k;
                    best = k;
                }
            }
        }
        while (best_i > alo && best_j > blo && a_[best_i - 1] == b_[best_j - 1]) {
            --best_i;
            --best_j;
            ++best;
        }
        while (best_i + best < ahi && best_j + best < bhi && a_[best_i + best] == b_[best_j + best]) ++best;
        return {best_i, best_j, best};
    }

    std::string_view a_, b_;
    Scratch& s_;
    std::array<std::uint32_t, 256> first_;  // each byte's first indexed position in b
    std::uint64_t step_ = 1;
};

}  // namespace

double sequence_ratio(std::string_view a, std::string_view b) {
    const std::size_t length = a.size() + b.size();
    if (length == 0) return 1.0;
    Matcher matcher(a, b, thread_scratch());
    const std::size_t matched = matcher.matched_size();
    return 2.0 * static_cast<double>(matched) / static_cast<double>(length);
}

}  // namespace kiru::matching
