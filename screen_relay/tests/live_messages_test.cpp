#include "core/live_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace screen_relay {
namespace {

template <typename Unit>
std::string message(MessageFrame frame, const std::vector<Unit>& units) {
    const CodePoints text{units.data(), units.size(), static_cast<int>(sizeof(Unit))};
    std::string escaped(json_escaped_length(text), '?');
    char* end = write_json_escaped(text, escaped.data());
    EXPECT_EQ(end, escaped.data() + escaped.size()) << "the length and the writing disagree";
    return std::string(frame.prefix) + escaped + std::string(frame.suffix);
}

std::vector<uint8_t> latin1(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LiveMessages, TheStopNoticeGoesOutAsTheseBytes) {
    EXPECT_EQ(message(turn_message_frame(), latin1(kStopNotice)),
              R"({"clientContent": {"turns": [{"role": "user", "parts": [{"text": "Screen sharing band ho gayi. )"
              R"(Ab normal conversation mode mein aao."}]}], "turnComplete": true}})");
    EXPECT_EQ(kStopNotice.size(), 66u);
    EXPECT_EQ(kDefaultStartNotice.size(), 278u);
}

TEST(LiveMessages, AFrameCarriesItsTextByteForByte) {
    const std::string b64(100000, 'A');
    std::string with_end = b64 + "+/9=";
    EXPECT_EQ(message(frame_message_frame(), latin1(with_end)),
              R"({"realtimeInput": {"video": {"mimeType": "image/jpeg", "data": ")" + with_end + R"("}}})");
}

struct Escape {
    const char* name;
    std::vector<uint32_t> text;
    std::string written;
};

class Escapes : public ::testing::TestWithParam<Escape> {};

// As the host's json.dumps writes them, whatever the width the interpreter stores the text in.
TEST_P(Escapes, AreTheShortFormsAndLowercaseUEscapes) {
    const Escape& e = GetParam();
    const MessageFrame bare{"", ""};
    bool fits_latin1 = true, fits_ucs2 = true;
    for (const uint32_t c : e.text) {
        fits_latin1 = fits_latin1 && c <= 0xff;
        fits_ucs2 = fits_ucs2 && c <= 0xffff;
    }
    EXPECT_EQ(message(bare, e.text), e.written);
    if (fits_ucs2) {
        EXPECT_EQ(message(bare, std::vector<uint16_t>(e.text.begin(), e.text.end())), e.written);
    }
    if (fits_latin1) {
        EXPECT_EQ(message(bare, std::vector<uint8_t>(e.text.begin(), e.text.end())), e.written);
    }
}

std::vector<uint32_t> units(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

std::vector<uint32_t> long_run_with(uint32_t c, size_t at) {
    std::vector<uint32_t> text(150, 'Q');
    text[at] = c;
    return text;
}

std::string long_written(const std::string& escape, size_t at) {
    return std::string(at, 'Q') + escape + std::string(150 - at - 1, 'Q');
}

INSTANTIATE_TEST_SUITE_P(
    LiveMessages, Escapes,
    ::testing::Values(Escape{"QuoteAndBackslash", units("a\"b\\c"), R"(a\"b\\c)"},
                      Escape{"ShortForms", units("\b\f\n\r\t"), R"(\b\f\n\r\t)"},
                      Escape{"SlashAsItStands", units("a/b"), "a/b"},
                      Escape{"OtherControls", {0x00, 0x01, 0x1f, 0x7f}, R"(\u0000\u0001\u001f\u007f)"},
                      Escape{"Latin1", {0xe9, 0xff}, R"(\u00e9\u00ff)"},
                      Escape{"Devanagari", {0x0939, 0x093f}, R"(\u0939\u093f)"},
                      Escape{"BeyondFfffAsASurrogatePair", {0x1f600}, R"(\ud83d\ude00)"},
                      Escape{"ALoneSurrogateAsItStands", {0xd800, 'x'}, R"(\ud800x)"},
                      // Inside and after the plain runs that are copied a block at a time.
                      Escape{"AQuoteDeepInALongRun", long_run_with('"', 70), long_written(R"(\")", 70)},
                      Escape{"AControlAtTheEndOfABlock", long_run_with('\n', 63), long_written(R"(\n)", 63)},
                      Escape{"ANonAsciiAfterTwoBlocks", long_run_with(0xe9, 140), long_written(R"(\u00e9)", 140)}),
    [](const ::testing::TestParamInfo<Escape>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace screen_relay
