#include "core/share_rules.h"

#include <gtest/gtest.h>

namespace screen_relay {
namespace {

TEST(ShareRules, ThePrimaryMonitorIsTheFirstAfterTheUnion) {
    struct Case {
        std::ptrdiff_t count, chosen;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 1}})
        EXPECT_EQ(primary_monitor(c.count), c.chosen);
}

TEST(ShareRules, SendsGoOutOnlyWithASocketAndALoop) {
    EXPECT_TRUE(session_open(true, true));
    EXPECT_FALSE(session_open(true, false));
    EXPECT_FALSE(session_open(false, true));
    EXPECT_FALSE(session_open(false, false));
}

TEST(ShareRules, AMissingOrEmptyPromptGetsTheDefaultNotice) {
    struct Case {
        bool present;
        std::size_t length;
        StartNotice notice;
    };
    for (const Case& c : {Case{false, 0, StartNotice::Default}, Case{true, 0, StartNotice::Default},
                          Case{true, 1, StartNotice::Given}, Case{true, 40, StartNotice::Given}})
        EXPECT_EQ(start_notice(c.present, c.length), c.notice);
}

}  // namespace
}  // namespace screen_relay
