// The capture worker: a QThread whose loop grabs the primary monitor through the host's
// capture back-ends, asks the send schedule (core/send_schedule.h) whether the frame goes
// out, and emits it as base64 JPEG text. The loop's steps are core/capture_cycle.h's; the
// worker owns the thread, the controls and the signals, and runs the loop through the
// WorkerServices that the binding gives it, which holds every interpreter call.
//
// Threads: the owning thread (the Qt main thread under the share manager) calls setFps,
// setQuality, startCapture, requestStop and stopCapture; only run() executes in the worker.
// The control fields are single atomic values and no lock is taken. run() keeps one
// interpreter thread state from start to end and holds the GIL only to call the back-ends
// and to print; everything else runs without it.
//
// Failures are C++ exceptions: host::Failure (common/host/failure.h), which the binding's
// host::HostError carries the host's own error in. A HostError holds a host reference, so it
// is made, and its last copy destroyed, with the GIL held: the controls that may throw one (setFps,
// startCapture, requestStop, through a host subclass's versions or the WorkerServices) are called
// only below a host call on the same thread, which holds the GIL until the failure has
// reached it.
#pragma once

#include "core/capture_cycle.h"
#include "qt/frame_handoff.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

namespace screen_relay {

class ScreenCaptureThread;

// What the worker needs of the interpreter, given to each worker by the binding right after
// it is made. A worker that was given none runs no loop and waits for itself plainly.
class WorkerServices {
public:
    virtual ~WorkerServices() = default;
    // One run of the loop, on the worker's thread.
    virtual void run(ScreenCaptureThread& worker) = 0;
    // Waits for the loop to end; called in a destructor, where the GIL may be held.
    virtual void waitFor(ScreenCaptureThread& worker) = 0;
    // Throws the failure of a rate of 0: the host's own, as its 1.0 / 0 raises it.
    virtual void refuseZeroRate() = 0;
};

class ScreenCaptureThread : public QThread {
    Q_OBJECT

public:
    // `fps` must be a rate (isRate): the binding refuses 0 before it makes a worker.
    explicit ScreenCaptureThread(double fps = 1.0);
    // Whether 1.0 / fps is a rate; 0 is not.
    static bool isRate(double fps) { return fps != 0.0; }
    // Never destroys a running loop: asks it to stop and waits for it, without the GIL.
    ~ScreenCaptureThread() override;
    // The same, for an owner that destroys a class derived from this one (the binding's):
    // there the wait must end before the derived part goes, not only before this one.
    void stopAndWait();
    // Given once, right after construction and before any other call.
    void setServices(std::unique_ptr<WorkerServices> services) { services_ = std::move(services); }

    // The three controls that the share manager uses. Virtual, so that a host subclass's
    // versions are the ones it runs (through the binding's derived class), and those may
    // throw the host's error. setFps refuses a rate of 0 with the WorkerServices' failure
    // (without one, a plain host::Failure), and the interval stays as it was.
    virtual void setFps(double fps);
    virtual void startCapture();
    virtual void requestStop();
    void setQuality(int quality) { quality_.store(quality); }
    // Waits at most timeout_ms; the caller must not hold the GIL (the loop may need it).
    bool stopCapture(unsigned long timeout_ms = 1500);

    // Stops every running worker and waits for it; for interpreter exit, when a worker that
    // reaches for the GIL could no longer get it. The caller must not hold the GIL.
    static void stopAll(unsigned long timeout_ms);

    double interval() const { return interval_.load(); }
    void setInterval(double seconds) { interval_.store(seconds); }
    int quality() const { return quality_.load(); }
    bool running() const { return running_.load(); }
    void setRunning(bool on) { running_.store(on); }
    long long sent() const { return counts_.sent.load(); }
    void setSent(long long n) { counts_.sent.store(n); }
    long long skipped() const { return counts_.skipped.load(); }
    void setSkipped(long long n) { counts_.skipped.store(n); }
    // Frames that were due but not sent because the last one had not reached its receivers.
    long long heldBack() const { return counts_.held_back.load(); }
    void setHeldBack(long long n) { counts_.held_back.store(n); }
    CaptureCounts& counts() { return counts_; }

    // For the loop only: whether the last frame still waits for its receivers, and the next
    // frame emitted.
    bool frameWaiting() { return handoff_.waiting(); }
    void handOver(QString frame) {
        handoff_.hand_over(std::move(frame), [this](const QString& text) { Q_EMIT frame_ready(text); });
    }

Q_SIGNALS:
    void frame_ready(const QString& b64);
    void capture_error(const QString& error);

protected:
    void run() override;

private:
    std::unique_ptr<WorkerServices> services_;
    FrameHandoff handoff_{*this};  // the loop's
    std::atomic<double> interval_;
    std::atomic<int> quality_{70};
    std::atomic<bool> running_{false};
    CaptureCounts counts_;
};

}  // namespace screen_relay
