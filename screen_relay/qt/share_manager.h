// The share manager: switches sharing on and off, makes one capture worker per session,
// relays its frames and errors as its own signals and keeps every stopping worker alive
// until its `finished` has been handled.
//
// The session's rules are core/share_session.h's; the manager is their Qt host, on the
// steady clock. Threads: everything runs in the thread that owns the manager (the Qt main
// thread); the workers' signals reach it queued. The manager is plain Qt: what it needs of the host (the
// workers, the console, the host-visible record of the workers it keeps) it asks of its
// ShareManagerHost, which the binding provides. A failure there throws a host::Failure (the
// binding's host::HostError, carrying the host's own error); the binding's guard hands that
// error to the host's caller. The calls that may throw one run below a host call, which holds
// the GIL while the failure passes (see qt/capture_thread.h).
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

// How the manager gets its workers: a new worker at `fps`, kept alive by the maker until the
// manager lets it go (ShareManagerHost below). Throws a host::Failure when none could be
// made.
class WorkerFactory {
public:
    virtual ~WorkerFactory() = default;
    virtual ScreenCaptureThread* makeWorker(double fps) = 0;
};

// Everything else the manager needs of the host. Called in the manager's thread only; every
// call may throw a host::Failure, except forgetFinished and reportUncaught.
class ShareManagerHost : public WorkerFactory {
public:
    // Whether any capture back-end can be used now.
    virtual bool captureAvailable() = 0;
    // One console line.
    virtual void print(const QString& line) = 0;
    // The worker that makeWorker made last becomes the current one (null: none is).
    virtual void setCurrent(ScreenCaptureThread* worker) = 0;
    // The current worker is stopping: it is recorded with the stopping ones (and is no
    // longer current) until forgetFinished.
    virtual void keepUntilFinished(ScreenCaptureThread* worker) = 0;
    // Takes `worker` out of the stopping ones, if it is still among them. Never throws.
    virtual void forgetFinished(ScreenCaptureThread* worker) = 0;
    // Waits for each stopping worker in turn, its own wait of at most `timeout_ms`.
    virtual void waitForStopping(unsigned long timeout_ms) = 0;
    // Hands `failure` to the host's handler of uncaught errors: for failures in receivers of
    // the workers' signals, which have no caller to hand it to. Called without the GIL; the
    // failure may hold a host object (host::HostError), so the host side lets it go itself,
    // with the GIL held.
    virtual void reportUncaught(std::exception_ptr failure) = 0;
};

class ScreenShareManager : public QObject {
    Q_OBJECT

public:
    // How long start() and shutdown() wait for each stopping worker.
    static constexpr unsigned long kStoppingWaitMs = 1500;

    explicit ScreenShareManager(double fps = 1.0);
    ~ScreenShareManager() override;
    // Given once, before any other call.
    void setHost(std::unique_ptr<ShareManagerHost> host);
    ShareManagerHost& host() const { return *host_; }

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

    bool isActive() const { return session_.active(); }
    void setActive(bool on) { session_.set_active(on); }
    double fps() const { return session_.fps(); }
    void setFpsField(double fps) { session_.set_fps_field(fps); }
    long long frameCount() const { return session_.frame_count(); }
    void setFrameCount(long long n) { session_.set_frame_count(n); }
    double startTime() const { return session_.start_time(); }
    void setStartTime(double t) { session_.set_start_time(t); }
    ScreenCaptureThread* currentWorker() const { return session_.current(); }
    // The host side keeps the worker's host object; this is the worker it compares with.
    void setCurrentWorker(ScreenCaptureThread* worker) { session_.set_current(worker); }

Q_SIGNALS:
    void sig_frame_ready(const QString& b64);
    void sig_started();
    void sig_stopped();
    void sig_error(const QString& error);
    void sig_status(const QString& status);

private:
    // The session's host: the manager's own host, signals and worker connections.
    class Session;

    // Watches a stopping worker's `finished`, so that the host side lets it go then.
    void forgetWhenFinished(ScreenCaptureThread* worker);
    // Connects a new worker's signals to this manager.
    void connectWorker(ScreenCaptureThread* worker);
    // A worker's capture_error, through onError.
    void receiveError(const QString& error);

    std::unique_ptr<ShareManagerHost> host_;
    std::unique_ptr<Session> bridge_;
    SteadyClock clock_;
    ShareSession<ScreenCaptureThread> session_;
};

}  // namespace screen_relay
