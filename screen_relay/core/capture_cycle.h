// One run of the capture worker, in the order its steps and errors go: the start line and the
// back-end opened (a failure there ends the run); then, while the worker runs, one cycle
// after another: the grab (an ordinary error is reported and emitted, the cycle fails), the
// pixel work without the interpreter (fingerprint, the send schedule's verdict, JPEG and
// base64, each frame counted as sent, skipped or held back), the frame given back and a
// native failure of the pixel work reported, then its error emitted; with no back-end, each
// cycle emits the missing-library error. An interrupt or exit request from the host ends the
// run at once; otherwise the back-end is closed and the stop line printed. Plain C++ behind
// CaptureServices, so that the order runs on virtual time in tests.
//
// Threads: one run on the worker's thread; the counts are read from any thread.
#pragma once

#include "core/native_failure.h"
#include "core/send_schedule.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace screen_relay {

// A grabbed frame's pixels, lent by the host until give_back.
struct LentFrame {
    cv::Mat pixels;
    bool is_bgr = false;
};

enum class OpenResult {
    Opened,
    NoBackend,  // none is available: the run goes on, each cycle says so
    Failed,     // reported by the host; the run ends
};

enum class GrabResult {
    Grabbed,
    Failed,       // an ordinary error, printed and kept for emit_error
    Interrupted,  // an interrupt or exit request, left pending for abort
};

// What a run needs of the worker and the host. Every call that reaches the interpreter takes
// the GIL for itself.
class CaptureServices {
public:
    virtual ~CaptureServices() = default;
    virtual bool running() = 0;
    // The cycle length and JPEG quality set now.
    virtual double interval() = 0;
    virtual int quality() = 0;

    // Prints the start line and opens the first available back-end.
    virtual OpenResult open() = 0;
    virtual GrabResult grab(LentFrame& frame) = 0;
    // Gives the grabbed frame back; with a failure of the pixel work (else null), which is
    // printed and kept for emit_error.
    virtual void give_back(const NativeFailure* failure) = 0;
    // Whether the last frame emitted has reached its receivers.
    virtual bool receivers_free() = 0;
    virtual void emit_frame(const std::string& b64) = 0;
    // The error that grab or give_back kept.
    virtual void emit_error() = 0;
    virtual void emit_no_backend() = 0;
    // After an interrupted grab: closes the back-end and hands the pending request on.
    virtual void abort() = 0;
    // At the end of a run that was not interrupted: closes the back-end and prints the stop
    // line with these counts (or reports the close's failure).
    virtual void finish(long long sent, long long skipped) = 0;
};

struct CaptureCounts {
    std::atomic<long long> sent{0};
    std::atomic<long long> skipped{0};
    std::atomic<long long> held_back{0};  // due, but the last frame had not reached its receivers
};

// One run, until the host stops running or a grab is interrupted.
void run_capture(CaptureServices& host, LoopClock& clock, CaptureCounts& counts);

}  // namespace screen_relay
