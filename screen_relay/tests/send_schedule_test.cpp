#include "core/send_schedule.h"

#include <gtest/gtest.h>

#include "virtual_clock.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace screen_relay {
namespace {

using testing::VirtualClock;

cv::Mat flat(int level) { return cv::Mat(kFingerprintHeight, kFingerprintWidth, CV_16SC1, cv::Scalar(level)); }

// A fingerprint of level `base` with its first `count` pixels one level up.
cv::Mat raised(int count, int base = 100) {
    cv::Mat fp = flat(base);
    for (int i = 0; i < count; ++i) fp.at<int16_t>(i) = static_cast<int16_t>(base + 1);
    return fp;
}

struct Outcome {
    std::vector<double> send_times;
    std::vector<int> skipped_before;  // unchanged cycles before each send
    int cycles = 0;
    int skipped = 0;
};

// The worker's loop as run() drives it: every cycle grabs the frame `screen(cycle)`, spends
// `work` seconds on it, asks the schedule and waits out the cycle, until `seconds` have passed.
Outcome run_loop(VirtualClock& clock, double fps, double seconds, const std::function<cv::Mat(int)>& screen,
                 double work = 0.0) {
    SendSchedule schedule(clock);
    Outcome out;
    const double stop_at = clock.now() + seconds;
    for (int cycle = 0; clock.now() < stop_at; ++cycle) {
        schedule.begin_cycle();
        clock.pass(work);
        if (schedule.frame_due(screen(cycle))) {
            out.send_times.push_back(clock.now());
            out.skipped_before.push_back(out.skipped);
            out.skipped = 0;
        } else {
            ++out.skipped;
        }
        schedule.end_cycle(CycleEnd::Done, 1.0 / fps, [] { return true; });
        out.cycles = cycle + 1;
    }
    return out;
}

TEST(SendSchedule, AStaticScreenAtTenFramesASecondSendsOneFrameEveryFiveSeconds) {
    VirtualClock clock;
    const Outcome got = run_loop(clock, 10.0, 7.2, [](int) { return flat(7); });
    // Two frames, not one a cycle after the first keep-alive: each send restarts the wait.
    ASSERT_EQ(got.send_times.size(), 2u) << got.cycles << " cycles";
    EXPECT_DOUBLE_EQ(got.send_times[0], 0.0);
    EXPECT_GE(got.send_times[1], SendSchedule::kKeepaliveSeconds);
    EXPECT_LT(got.send_times[1], SendSchedule::kKeepaliveSeconds + 0.2);
    EXPECT_GE(got.cycles, 45);
}

TEST(SendSchedule, AStaticScreenAtOneFrameASecondSkipsAboutFourBetweenKeepAlives) {
    VirtualClock clock(1000.0);
    const Outcome got = run_loop(
        clock, 1.0, 16.0, [](int) { return flat(50); }, 0.02);
    // Cycles of a little over a second (the pacing ends on a slice): one frame, then one at
    // the first cycle at least five seconds later, with four skipped between.
    ASSERT_EQ(got.send_times.size(), 4u);
    for (size_t i = 1; i < got.send_times.size(); ++i) {
        EXPECT_GE(got.send_times[i] - got.send_times[i - 1], 5.0);
        EXPECT_LT(got.send_times[i] - got.send_times[i - 1], 5.0 + 1.1);
        EXPECT_EQ(got.skipped_before[i], 4);
    }
}

TEST(SendSchedule, TheFirstFrameOfARunIsSentWhateverTheClockSays) {
    for (const double start : {0.0, 3.0, 1e6}) {
        VirtualClock clock(start);
        const Outcome got = run_loop(clock, 10.0, 0.35, [](int) { return flat(9); });
        ASSERT_EQ(got.send_times.size(), 1u) << start;
        EXPECT_DOUBLE_EQ(got.send_times[0], start);
        EXPECT_EQ(got.skipped, got.cycles - 1) << start;
        EXPECT_GE(got.cycles, 3) << start;
    }
}

TEST(SendSchedule, AChangeIsMeasuredAgainstTheLastFrameSent) {
    // 1843 of 2304 pixels one level up is a mean difference of 0.7999 (unchanged), 1844 is
    // 0.8003 (changed). The third frame is close to the second, and the fourth drifts by
    // little from the third but by enough from the first, the last one sent.
    const std::vector<cv::Mat> frames = {raised(0),    raised(1843), raised(1000),
                                         raised(1844), raised(1844), raised(0)};
    VirtualClock clock;
    SendSchedule schedule(clock);
    std::vector<bool> sent;
    for (const cv::Mat& fp : frames) {
        schedule.begin_cycle();
        sent.push_back(schedule.frame_due(fp));
        schedule.end_cycle(CycleEnd::Done, 0.1, [] { return true; });
    }
    EXPECT_EQ(sent, (std::vector<bool>{true, false, false, true, false, true}));
}

TEST(SendSchedule, AFrameIsSentOnceTheKeepAliveIsDueAndNotBefore) {
    VirtualClock clock(20.0);
    SendSchedule schedule(clock);
    ASSERT_TRUE(schedule.frame_due(flat(1)));
    clock.pass(4.999);
    EXPECT_FALSE(schedule.frame_due(flat(1)));
    clock.pass(0.001);
    EXPECT_TRUE(schedule.frame_due(flat(1)));  // at exactly KEEPALIVE_S
    clock.pass(0.001);
    EXPECT_FALSE(schedule.frame_due(flat(1)));
}

TEST(SendSchedule, AHeldBackFrameLeavesTheScheduleAsItWas) {
    VirtualClock clock;
    SendSchedule schedule(clock);
    std::vector<FrameVerdict> got;
    std::vector<double> sent_at;
    auto cycle = [&](const cv::Mat& fp, bool receivers_free) {
        schedule.begin_cycle();
        got.push_back(schedule.judge_frame(fp, receivers_free));
        if (got.back() == FrameVerdict::Send) sent_at.push_back(clock.now());
        schedule.end_cycle(CycleEnd::Done, 0.1, [] { return true; });
        return got.back();
    };
    cycle(raised(0), true);
    cycle(raised(0), false);     // unchanged: skipped, busy or not
    cycle(raised(1844), false);  // changed: held back
    cycle(raised(1844), false);  // still changed against the last frame sent
    cycle(raised(1844), true);   // sent now
    cycle(raised(1844), true);   // and judged against from now on
    const std::vector<FrameVerdict> expected = {FrameVerdict::Send,     FrameVerdict::Unchanged,
                                                FrameVerdict::HeldBack, FrameVerdict::HeldBack,
                                                FrameVerdict::Send,     FrameVerdict::Unchanged};
    EXPECT_EQ(got, expected);

    // A keep-alive that falls due while the receivers are busy waits for them, and the next
    // one is due five seconds after that send, not after the cycle where it fell due.
    while (cycle(raised(1844), false) != FrameVerdict::HeldBack) {}
    EXPECT_GE(clock.now() - sent_at.back(), SendSchedule::kKeepaliveSeconds);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cycle(raised(1844), false), FrameVerdict::HeldBack);
    ASSERT_EQ(cycle(raised(1844), true), FrameVerdict::Send);
    while (cycle(raised(1844), true) != FrameVerdict::Send) {}
    ASSERT_EQ(sent_at.size(), 4u);
    EXPECT_GE(sent_at[3] - sent_at[2], SendSchedule::kKeepaliveSeconds);
    EXPECT_LT(sent_at[3] - sent_at[2], SendSchedule::kKeepaliveSeconds + 0.2);
}

struct Waits {
    const char* name;
    CycleEnd end;
    double work;      // seconds the cycle took before its end
    double interval;  // seconds a cycle should last
    std::vector<double> sleeps;
};

class CycleWaits : public ::testing::TestWithParam<Waits> {};

TEST_P(CycleWaits, AreTheRulesPausesAndSlices) {
    const Waits& w = GetParam();
    VirtualClock clock(50.0);
    SendSchedule schedule(clock);
    schedule.begin_cycle();
    clock.pass(w.work);
    schedule.end_cycle(w.end, w.interval, [] { return true; });
    ASSERT_EQ(clock.sleeps.size(), w.sleeps.size());
    for (size_t i = 0; i < w.sleeps.size(); ++i) EXPECT_DOUBLE_EQ(clock.sleeps[i], w.sleeps[i]) << i;
}

const std::vector<double> kSlices2 = {0.05, 0.05};
const std::vector<double> kSlices3 = {0.05, 0.05, 0.05};

INSTANTIATE_TEST_SUITE_P(
    SendSchedule, CycleWaits,
    ::testing::Values(
        // The cycle is measured from its start, so the work counts against the interval.
        Waits{"PacedToTheIntervalInSlices", CycleEnd::Done, 0.0, 0.12, kSlices3},
        Waits{"WorkCountsAgainstTheInterval", CycleEnd::Done, 0.03, 0.12, kSlices2},
        Waits{"ALongCycleStartsTheNextAtOnce", CycleEnd::Done, 0.25, 0.12, {}},
        // After a failure: one second, then the rest of the interval, if any, in slices.
        Waits{"AFailurePausesOneSecond", CycleEnd::Failed, 0.0, 0.12, {1.0}},
        Waits{"AFailureThenPacesWhatIsLeft", CycleEnd::Failed, 0.0, 1.12, {1.0, 0.05, 0.05, 0.05}},
        // Without a back-end: two seconds and no pacing, whatever the interval.
        Waits{"NoBackendWaitsTwoSecondsUnpaced", CycleEnd::NoBackend, 0.0, 10.0, {2.0}}),
    [](const ::testing::TestParamInfo<Waits>& param) { return std::string(param.param.name); });

TEST(SendSchedule, AStopIsSeenAtTheNextPacingSlice) {
    VirtualClock clock;
    SendSchedule schedule(clock);
    schedule.begin_cycle();
    int asked = 0;
    schedule.end_cycle(CycleEnd::Done, 5.0, [&] { return ++asked < 2; });  // stopped after one slice
    EXPECT_EQ(clock.sleeps, std::vector<double>{0.05});
}

TEST(SendSchedule, APauseIsNotCutShortByAStop) {
    VirtualClock clock;
    SendSchedule schedule(clock);
    schedule.begin_cycle();
    schedule.end_cycle(CycleEnd::Failed, 5.0, [] { return false; });
    EXPECT_EQ(clock.sleeps, std::vector<double>{1.0});
}

}  // namespace
}  // namespace screen_relay
