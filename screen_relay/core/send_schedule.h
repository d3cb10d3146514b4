// When the capture worker sends a frame and how long each cycle lasts: the first frame of a
// run always, then a frame whose fingerprint changed against the last one sent, or any frame
// once KEEPALIVE_S have passed since the last send; a pause after a failed cycle and without
// a back-end; the rest of the cycle waited out in short slices, so that a stop is seen soon.
// A due frame waits while the last one sent has not reached its receivers (held back).
// Plain C++ on an injected clock, so that the rules run on virtual time in tests.
//
// Threads: one schedule belongs to one run of one worker and is used only on its thread.
#pragma once

#include "core/clock.h"
#include "core/frame_pipeline.h"

#include <opencv2/core.hpp>

namespace screen_relay {

// How a cycle ended, which decides what is waited before the next one.
enum class CycleEnd {
    Done,       // grabbed, and sent or skipped
    Failed,     // an ordinary error in the cycle's guarded steps
    NoBackend,  // nothing to grab with
};

// What becomes of one grabbed frame.
enum class FrameVerdict {
    Send,       // changed, or the keep-alive is due: encode and emit it
    Unchanged,  // neither: only counted
    HeldBack,   // due, but the last frame sent still waits for its receivers: only counted
};

class SendSchedule {
public:
    static constexpr double kKeepaliveSeconds = 5.0;
    static constexpr double kFailurePause = 1.0;
    static constexpr double kNoBackendPause = 2.0;
    static constexpr double kPacingSlice = 0.05;

    explicit SendSchedule(LoopClock& clock) : clock_(clock) {}

    void begin_cycle() { cycle_start_ = clock_.now(); }

    // Whether the frame with this fingerprint is sent. A frame chosen for sending counts as
    // sent from this moment (before its encoding), whether or not it is then emitted.
    bool frame_due(const cv::Mat& fingerprint) { return judge_frame(fingerprint, true) == FrameVerdict::Send; }

    // The same, when the frame can go out only if `receivers_free`: the last frame sent has
    // reached its receivers. A frame that is due while it has not is held back and not
    // chosen, so the schedule stays as it was: the change or keep-alive that made it due is
    // judged again, against the last frame actually sent, in the next cycle.
    FrameVerdict judge_frame(const cv::Mat& fingerprint, bool receivers_free) {
        const double now = clock_.now();
        const bool changed = last_fingerprint_.empty() || fingerprint_changed(fingerprint, last_fingerprint_);
        if (!changed && now - last_sent_ < kKeepaliveSeconds) return FrameVerdict::Unchanged;
        if (!receivers_free) return FrameVerdict::HeldBack;
        last_fingerprint_ = fingerprint;
        last_sent_ = now;
        return FrameVerdict::Send;
    }

    // The waits after a cycle. `interval` is the cycle length set now; `running()` says
    // whether the loop should go on. The pauses are not sliced: a stop is seen after them.
    template <typename Running>
    void end_cycle(CycleEnd end, double interval, Running&& running) {
        if (end == CycleEnd::NoBackend) {
            clock_.sleep(kNoBackendPause);  // and no pacing
            return;
        }
        if (end == CycleEnd::Failed) clock_.sleep(kFailurePause);
        const double until = cycle_start_ + interval;
        while (running() && clock_.now() < until) clock_.sleep(kPacingSlice);
    }

private:
    LoopClock& clock_;
    double cycle_start_ = 0.0;
    cv::Mat last_fingerprint_;  // empty until the run's first send
    double last_sent_ = 0.0;
};

}  // namespace screen_relay
