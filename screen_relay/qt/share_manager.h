// The share manager: switches sharing on and off, makes one capture worker per session,
// relays its frames and errors as its own signals and keeps every stopping worker alive
// until its `finished` has been handled.
//
// The session's rules are core/share_session.h's, on the steady clock; the manager runs them
// with its SessionServices, which the binding gives it: the host's side (the workers as host
// objects, the console, the host-visible record of the workers it keeps) and the manager's
// outputs (its signals, and the worker wiring below). Threads: everything runs in the thread
// that owns the manager (the Qt main thread); the workers' signals reach it queued. A failure
// throws a host::Failure (the binding's host::HostError, carrying the host's own error), which
// the binding's guard hands to the host's caller. The calls that may throw one run below a
// host call, which holds the GIL while the failure passes (see qt/capture_thread.h).
//
// A host subclass may replace start, stop, onFrame and onError: those are virtual, and the
// binding's derived class runs the host's version where there is one.
#pragma once

#include "core/clock.h"
#include "core/share_session.h"
#include "qt/capture_thread.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>

#include "host/failure.h"

namespace screen_relay {

using ManagerServices = SessionServices<ScreenCaptureThread>;

class ScreenShareManager : public QObject {
    Q_OBJECT

public:
    // How long start() and shutdown() wait for each stopping worker.
    static constexpr unsigned long kStoppingWaitMs = 1500;

    explicit ScreenShareManager(double fps = 1.0);
    ~ScreenShareManager() override;
    // Given once, before any other call.
    void setServices(std::unique_ptr<ManagerServices> services);
    ManagerServices& services() const { return *services_; }

    virtual void start();
    virtual void stop();
    void shutdown();
    void toggle();
    void setFps(double fps);

    // A worker's frame and error as its signals deliver them.
    virtual void onFrame(ScreenCaptureThread* worker, const QString& b64);
    virtual void onError(const QString& error);
    // What the two do here, also for the host's own calls.
    void relayFrame(ScreenCaptureThread* worker, const QString& b64);
    void relayError(const QString& error);

    // The wiring of the manager's workers, for its host's make_worker and stop_worker: a new
    // worker's signals connected to this manager, and a stopping worker's `finished` watched,
    // so that the host forgets the worker then (forget_finished).
    void connectWorker(ScreenCaptureThread* worker);
    void forgetWhenFinished(ScreenCaptureThread* worker);

    bool isActive() const { return session_.active(); }
    void setActive(bool on) { session_.set_active(on); }
    double fps() const { return session_.fps(); }
    void setFpsField(double fps) { session_.set_fps_field(fps); }
    long long frameCount() const { return session_.frame_count(); }
    void setFrameCount(long long n) { session_.set_frame_count(n); }
    double startTime() const { return session_.start_time(); }
    void setStartTime(double t) { session_.set_start_time(t); }
    // The host side keeps the worker's host object; this is the worker it compares with.
    void setCurrentWorker(ScreenCaptureThread* worker) { session_.set_current(worker); }

Q_SIGNALS:
    void sig_frame_ready(const QString& b64);
    void sig_started();
    void sig_stopped();
    void sig_error(const QString& error);
    void sig_status(const QString& status);

private:
    // A worker's capture_error, through onError.
    void receiveError(const QString& error);

    std::unique_ptr<ManagerServices> services_;
    SteadyClock clock_;
    ShareSession<ScreenCaptureThread> session_;
};

}  // namespace screen_relay
