#include "core/share_session.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace screen_relay {
namespace {

class VirtualClock final : public MonotonicClock {
public:
    double now() override { return now_; }
    void pass(double seconds) { now_ += seconds; }

private:
    double now_ = 1000.0;
};

struct FakeWorker {
    int id;
};

struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Records every call as one line; the step named in `fail_at` throws after it is recorded.
class FakeServices final : public SessionServices<FakeWorker> {
public:
    bool available = true;
    std::string fail_at;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<FakeWorker>> workers;

    bool capture_available() override {
        record("available");
        return available;
    }
    void wait_for_stopping() override { record("wait"); }
    FakeWorker* make_worker(double fps) override {
        record("make " + texts::float_repr(fps));
        workers.push_back(std::make_unique<FakeWorker>(FakeWorker{static_cast<int>(workers.size()) + 1}));
        return workers.back().get();
    }
    void start_worker(FakeWorker& worker) override { record("start w" + std::to_string(worker.id)); }
    void stop_worker(FakeWorker& worker) override { record("stop w" + std::to_string(worker.id)); }
    void clear_worker() override { record("clear"); }
    void retune_worker(FakeWorker& worker, double fps) override {
        record("retune w" + std::to_string(worker.id) + " " + texts::float_repr(fps));
    }
    void print(std::string_view line) override { record("print " + std::string(line)); }
    void print_utf16(std::u16string_view) override { record("print utf16"); }
    void emit_started() override { record("started"); }
    void emit_stopped() override { record("stopped"); }
    void emit_status(std::string_view status) override { record("status " + std::string(status)); }
    void emit_error(std::string_view error) override { record("error " + std::string(error)); }
    void forget_finished(FakeWorker& worker) override { record("forget w" + std::to_string(worker.id)); }
    void report_uncaught(std::exception_ptr) override { record("report"); }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

private:
    void record(const std::string& call) {
        calls.push_back(call);
        if (!fail_at.empty() && call.rfind(fail_at, 0) == 0) throw HostFailure(call);
    }
};

const std::string kActive = "status " + std::string(texts::kActiveStatus);

struct Fixture {
    VirtualClock clock;
    FakeServices host;
    ShareSession<FakeWorker> session{clock, 1.0};
};

TEST(ShareSession, StartAndStopSayWhatTheSessionDidInOrder) {
    Fixture f;
    f.session.start(f.host);
    EXPECT_EQ(f.host.take(), (std::vector<std::string>{"available", "wait", "make 1.0", "start w1", "started",
                                                       kActive, "print [ScreenShare] Started at 1.0 fps"}));
    EXPECT_TRUE(f.session.active());
    EXPECT_EQ(f.session.current(), f.host.workers[0].get());

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.session.accept_frame(f.host.workers[0].get()));
    f.clock.pass(12.34);
    f.session.stop(f.host);
    EXPECT_EQ(f.host.take(), (std::vector<std::string>{
                                 "stop w1", "stopped",
                                 "status \xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing stopped (3 frames, 12s)",
                                 "print [ScreenShare] Stopped \xe2\x80\x94 3 frames in 12.3s"}));
    EXPECT_FALSE(f.session.active());
    EXPECT_EQ(f.session.current(), nullptr);
}

TEST(ShareSession, RepeatedCallsAndARefusedStartDoNothingElse) {
    Fixture f;
    f.session.stop(f.host);  // never started
    EXPECT_TRUE(f.host.take().empty());

    f.host.available = false;
    f.session.start(f.host);
    EXPECT_EQ(f.host.take(),
              (std::vector<std::string>{"available", "error " + std::string(texts::kNotAvailable)}));
    EXPECT_FALSE(f.session.active());

    f.host.available = true;
    f.session.start(f.host);
    f.host.take();
    f.session.start(f.host);  // already active: no second worker
    EXPECT_TRUE(f.host.take().empty());
    EXPECT_EQ(f.host.workers.size(), 1u);
}

// A new session counts from zero and times itself from its own start; only the current
// worker's frames count, so the frames still queued from an older worker are dropped.
TEST(ShareSession, OnlyTheCurrentWorkersFramesCount) {
    Fixture f;
    f.session.start(f.host);
    FakeWorker* first = f.host.workers[0].get();
    EXPECT_TRUE(f.session.accept_frame(first));
    f.session.stop(f.host);
    EXPECT_FALSE(f.session.accept_frame(first));  // late, after the stop
    f.clock.pass(100.0);
    f.session.start(f.host);
    FakeWorker* second = f.host.workers[1].get();
    f.host.take();

    struct Case {
        const FakeWorker* from;
        bool counts;
    };
    for (const Case& c : {Case{first, false}, Case{second, true}, Case{nullptr, false}, Case{second, true}})
        EXPECT_EQ(f.session.accept_frame(c.from), c.counts);
    EXPECT_EQ(f.session.frame_count(), 2);

    f.clock.pass(2.0);
    f.session.stop(f.host);
    EXPECT_EQ(f.host.take().back(), "print [ScreenShare] Stopped \xe2\x80\x94 2 frames in 2.0s");
}

// A host call that fails ends the call there; what the session changed before it stays, so a
// start that failed after going active is closed by the next stop.
TEST(ShareSession, AFailingHostCallLeavesTheSessionAsFarAsItGot) {
    struct Case {
        std::string fail_at;
        bool active;
        bool has_worker;
        std::vector<std::string> stop_calls;  // what the stop after it does
    };
    const std::vector<Case> cases = {
        {"wait", false, false, {}},
        {"make", true, false, {"clear", "stopped"}},
        {"start w1", true, true, {"stop w1", "stopped"}},
        {"started", true, true, {"stop w1", "stopped"}},
        {"print", true, true, {"stop w1", "stopped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail_at);
        Fixture f;
        f.session.set_frame_count(7);
        f.host.fail_at = c.fail_at;
        EXPECT_THROW(f.session.start(f.host), HostFailure);
        EXPECT_EQ(f.session.active(), c.active);
        EXPECT_EQ(f.session.current() != nullptr, c.has_worker);
        EXPECT_EQ(f.session.frame_count(), c.active ? 0 : 7);

        f.host.fail_at.clear();
        f.host.take();
        f.session.stop(f.host);
        std::vector<std::string> calls = f.host.take();
        if (calls.size() > 2) calls.resize(2);  // the status and console lines as above
        EXPECT_EQ(calls, c.stop_calls);
        EXPECT_FALSE(f.session.active());
    }
}

// A failed stop of the worker still ends the session: the worker is let go of, not current.
TEST(ShareSession, AFailingStopStillEndsTheSession) {
    Fixture f;
    f.session.start(f.host);
    f.host.take();
    f.host.fail_at = "stop w1";
    EXPECT_THROW(f.session.stop(f.host), HostFailure);
    EXPECT_FALSE(f.session.active());
    EXPECT_EQ(f.session.current(), nullptr);
    EXPECT_EQ(f.host.take(), std::vector<std::string>{"stop w1"});
}

TEST(ShareSession, ANewRateReachesTheRunningWorkerAndTheNextSession) {
    Fixture f;
    f.session.set_fps(f.host, 2.5);  // no worker to retune
    EXPECT_TRUE(f.host.take().empty());
    f.session.start(f.host);
    EXPECT_EQ(f.host.take()[2], "make 2.5");
    f.session.set_fps(f.host, 0.5);
    EXPECT_EQ(f.host.take(), std::vector<std::string>{"retune w1 0.5"});
    EXPECT_EQ(f.session.fps(), 0.5);
}

// The host may set the fields itself (as the host class's own attributes); the rules then go
// by what it set.
TEST(ShareSession, FieldsSetByTheHostAreWhatTheRulesUse) {
    Fixture f;
    f.session.start(f.host);
    f.host.take();
    f.session.set_current(nullptr);
    f.session.set_frame_count(41);
    EXPECT_TRUE(f.session.accept_frame(nullptr));
    f.session.set_start_time(f.clock.now() - 60.0);
    f.session.stop(f.host);
    const std::vector<std::string> calls = f.host.take();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "clear");
    EXPECT_EQ(calls[3], "print [ScreenShare] Stopped \xe2\x80\x94 42 frames in 60.0s");
}

}  // namespace
}  // namespace screen_relay
