#include "core/share_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace screen_relay::texts {
namespace {

template <typename Unit>
std::u16string cut(const std::vector<Unit>& units) {
    return capture_error_for_signal(CodePoints{units.data(), units.size(), static_cast<int>(sizeof(Unit))});
}

template <typename Unit>
std::vector<Unit> repeated(Unit unit, size_t count) {
    return std::vector<Unit>(count, unit);
}

// Each row: the host's text as the units it holds, and what text[:80] gives, in UTF-16.
TEST(CaptureErrorCut, TakesTheFirstEightyCodePointsAsTheHostDoes) {
    EXPECT_EQ(cut(repeated<uint8_t>('A', 200)), std::u16string(80, u'A'));
    EXPECT_EQ(cut(repeated<uint8_t>(0xe9, 81)), std::u16string(80, u'\u00e9'));  // Latin-1 units
    EXPECT_EQ(cut(repeated<uint8_t>('x', 80)), std::u16string(80, u'x'));
    EXPECT_EQ(cut(std::vector<uint8_t>{'g', 'r', 'a', 'b'}), u"grab");
    EXPECT_EQ(cut(std::vector<uint8_t>{}), u"");

    // Beyond U+FFFF: one code point each, two UTF-16 units each.
    std::u16string pairs;
    for (int i = 0; i < 80; ++i) pairs += u"\U0001F600";
    EXPECT_EQ(cut(repeated<uint32_t>(0x1f600, 100)), pairs);
    EXPECT_EQ(pairs.size(), 160u);
}

TEST(CaptureErrorCut, KeepsLoneSurrogatesAsTheirOwnCodePoints) {
    // "\ud83d\ude00" typed as two lone surrogates is two code points to the host, not one.
    std::vector<uint16_t> halves;
    for (int i = 0; i < 50; ++i) {
        halves.push_back(0xd83d);
        halves.push_back(0xde00);
    }
    const std::u16string got = cut(halves);
    ASSERT_EQ(got.size(), 80u);
    EXPECT_EQ(got.front(), 0xd83d);
    EXPECT_EQ(got.back(), 0xde00);

    // A lone surrogate in text that also holds a code point beyond U+FFFF (4-byte units).
    std::vector<uint32_t> mixed = repeated<uint32_t>('a', 78);
    mixed.push_back(0xdc00);
    mixed.push_back(0x10ffff);
    mixed.push_back('z');
    std::u16string expected(78, u'a');
    expected += static_cast<char16_t>(0xdc00);
    expected += static_cast<char16_t>(0xdbff);
    expected += static_cast<char16_t>(0xdfff);
    EXPECT_EQ(cut(mixed), expected);
}

TEST(FloatRepr, WritesTheRateAsTheHostsReprDoes) {
    const struct {
        double value;
        const char* repr;
    } rows[] = {
        {1.0, "1.0"},
        {20.0, "20.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-2.5, "-2.5"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& row : rows) EXPECT_EQ(float_repr(row.value), row.repr) << row.value;
}

TEST(ShareTexts, TheLinesAndStatusesReadExactlySo) {
    EXPECT_EQ(started_line(20), "[ScreenShare] Started at 20.0 fps");
    EXPECT_EQ(started_line(0.5), "[ScreenShare] Started at 0.5 fps");
    // The status rounds to whole seconds as "%.0f" does (half to even), the line to tenths.
    EXPECT_EQ(stopped_status(3, 2.5), "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing stopped (3 frames, 2s)");
    EXPECT_EQ(stopped_status(0, 3.5), "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing stopped (0 frames, 4s)");
    EXPECT_EQ(stopped_line(12, 12.34), "[ScreenShare] Stopped \xe2\x80\x94 12 frames in 12.3s");
    EXPECT_EQ(capture_stopped(1, 37), "[ScreenShare] Capture thread stopped (sent 1, skipped 37 unchanged)");
}

}  // namespace
}  // namespace screen_relay::texts
