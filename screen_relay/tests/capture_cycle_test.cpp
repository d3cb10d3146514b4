#include "core/capture_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "virtual_clock.h"

namespace screen_relay {
namespace {

using testing::VirtualClock;

// What the screen shows in one cycle, or how its grab goes.
enum class Shot { A, B, Failed, Interrupted, Unusable, Unencodable };

cv::Mat screen_of(Shot shot) {
    if (shot == Shot::Unusable) return cv::Mat(72, 128, CV_8UC2, cv::Scalar(0, 0));  // no pixel format we know
    // Fingerprinted like any other, but taller than a JPEG can be (65,500 pixels).
    if (shot == Shot::Unencodable) return cv::Mat(70000, 16, CV_8UC3, cv::Scalar(200, 100, 50));
    return cv::Mat(72, 128, CV_8UC3, shot == Shot::A ? cv::Scalar(10, 20, 30) : cv::Scalar(200, 100, 50));
}

// Runs while shots are left; records each call as one word, and each cycle's work takes
// `work` seconds of virtual time.
class FakeCapture final : public CaptureServices {
public:
    FakeCapture(VirtualClock& clock, std::vector<Shot> shots) : clock_(clock), shots_(std::move(shots)) {}

    OpenResult opened = OpenResult::Opened;
    std::vector<bool> receivers_by_cycle;  // free in every cycle when empty
    double work = 0.0;
    std::vector<std::string> calls;
    std::vector<std::string> frames;

    bool running() override { return next_ < shots_.size(); }
    double interval() override { return 1.0; }
    int quality() override { return 70; }
    OpenResult open() override {
        calls.push_back("open");
        return opened;
    }
    GrabResult grab(LentFrame& frame) override {
        calls.push_back("grab");
        clock_.pass(work);
        const Shot shot = shots_.at(next_++);
        if (shot == Shot::Failed) return GrabResult::Failed;
        if (shot == Shot::Interrupted) return GrabResult::Interrupted;
        screen_ = screen_of(shot);
        frame.pixels = screen_;
        frame.is_bgr = true;
        return GrabResult::Grabbed;
    }
    void give_back(const NativeFailure* failure) override {
        calls.push_back(failure == nullptr ? "give back" : "give back, failed");
        screen_.release();
    }
    bool receivers_free() override { return receivers_by_cycle.empty() || receivers_by_cycle.at(next_ - 1); }
    void emit_frame(const std::string& b64) override {
        calls.push_back("frame");
        frames.push_back(b64);
    }
    void emit_error() override { calls.push_back("error"); }
    void emit_no_backend() override {
        calls.push_back("no back-end");
        ++next_;
    }
    void abort() override { calls.push_back("abort"); }
    void finish(long long sent, long long skipped) override {
        calls.push_back("finish " + std::to_string(sent) + "/" + std::to_string(skipped));
    }

private:
    VirtualClock& clock_;
    std::vector<Shot> shots_;
    size_t next_ = 0;
    cv::Mat screen_;
};

struct Case {
    const char* name;
    std::vector<Shot> shots;
    std::vector<std::string> calls;
    double ends_at;  // on the virtual clock, from 0
    long long sent, skipped;
};

// The order of a run's steps and errors, cycle by cycle: a frame is emitted before the
// screen shot goes back, a failed grab is emitted without touching a frame, a failure of the
// pixel work only after the screen shot went back, and an interrupt ends the run without the
// stop line.
TEST(CaptureCycle, StepsAndErrorsComeInTheirOrder) {
    const std::vector<Case> cases = {
        {"changed, unchanged, changed",
         {Shot::A, Shot::A, Shot::B},
         {"open", "grab", "frame", "give back", "grab", "give back", "grab", "frame", "give back", "finish 2/1"},
         2.0,  // the last cycle is not paced: the run has ended
         2,
         1},
        {"a failed grab pauses, and the next frame is still the first",
         {Shot::Failed, Shot::A},
         {"open", "grab", "error", "grab", "frame", "give back", "finish 1/0"},
         SendSchedule::kFailurePause,  // which is the whole cycle here
         1,
         0},
        {"a frame the pixel work cannot take",
         {Shot::Unusable, Shot::A},
         {"open", "grab", "give back, failed", "error", "grab", "frame", "give back", "finish 1/0"},
         SendSchedule::kFailurePause,
         1,
         0},
        {"a frame that JPEG cannot encode is neither emitted nor counted",
         {Shot::Unencodable, Shot::A},
         {"open", "grab", "give back, failed", "error", "grab", "frame", "give back", "finish 1/0"},
         SendSchedule::kFailurePause,
         1,
         0},
        {"an interrupt ends the run at once",
         {Shot::A, Shot::Interrupted, Shot::A},
         {"open", "grab", "frame", "give back", "grab", "abort"},
         1.0,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        FakeCapture host(clock, c.shots);
        CaptureCounts counts;
        run_capture(host, clock, counts);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_NEAR(clock.now(), c.ends_at, 1e-9);
        EXPECT_EQ(counts.sent.load(), c.sent);
        EXPECT_EQ(counts.skipped.load(), c.skipped);
    }
}

TEST(CaptureCycle, WithoutABackEndEachCycleSaysSoAndPauses) {
    VirtualClock clock;
    FakeCapture host(clock, {Shot::A, Shot::A});
    host.opened = OpenResult::NoBackend;
    CaptureCounts counts;
    run_capture(host, clock, counts);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open", "no back-end", "no back-end", "finish 0/0"}));
    EXPECT_EQ(clock.sleeps, (std::vector<double>{SendSchedule::kNoBackendPause, SendSchedule::kNoBackendPause}));
}

TEST(CaptureCycle, AFailedOpenEndsTheRunBeforeAnyCycle) {
    VirtualClock clock;
    FakeCapture host(clock, {Shot::A});
    host.opened = OpenResult::Failed;
    CaptureCounts counts;
    run_capture(host, clock, counts);
    EXPECT_EQ(host.calls, std::vector<std::string>{"open"});
    EXPECT_TRUE(clock.sleeps.empty());
}

// While the last frame has not reached its receivers, a due frame is held back and the
// change is judged again in the next cycle, against the last frame actually sent.
TEST(CaptureCycle, FramesWaitForTheReceiversOfTheLastOne) {
    VirtualClock clock;
    FakeCapture host(clock, {Shot::A, Shot::B, Shot::B, Shot::B});
    host.receivers_by_cycle = {true, false, true, true};
    CaptureCounts counts;
    run_capture(host, clock, counts);
    EXPECT_EQ(counts.sent.load(), 2);
    EXPECT_EQ(counts.held_back.load(), 1);
    EXPECT_EQ(counts.skipped.load(), 1);
    ASSERT_EQ(host.frames.size(), 2u);
    EXPECT_NE(host.frames[0], host.frames[1]);
}

// A cycle whose work takes longer than its interval is not paced at all.
TEST(CaptureCycle, SlowWorkIsNotPacedFurther) {
    VirtualClock clock;
    FakeCapture host(clock, {Shot::A, Shot::B});
    host.work = 1.5;
    CaptureCounts counts;
    run_capture(host, clock, counts);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(counts.sent.load(), 2);
}

}  // namespace
}  // namespace screen_relay
