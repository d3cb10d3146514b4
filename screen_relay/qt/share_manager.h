// The share manager: switches sharing on and off, makes one capture worker per session,
// relays its frames and errors as its own signals and keeps every stopping worker alive
// until its `finished` has been handled.
//
// Threads: everything runs in the thread that owns the manager (the Qt main thread); the
// workers' signals reach it queued. The workers are the host's ScreenCaptureThread objects
// (Python objects), held in `_capture_thr` and in the host list `_dying`, so that the host
// sees exactly what the manager keeps. Methods that take PyObject* or return false with an
// error need the GIL; waits for a worker release it.
//
// A host subclass may replace start, stop, _on_frame and _on_error: those are virtual, and
// the binding's derived class runs the host's version where there is one.
#pragma once

#include "host/host.h"
#include "qt/capture_thread.h"

#include <QObject>
#include <QString>

namespace screen_relay {

class ScreenShareManager : public QObject {
    Q_OBJECT

public:
    // How the binding finds the C++ worker behind a host object: true with `thread` null when
    // the object is not a worker, false with the host's error when converting it failed.
    using WorkerConversion = bool (*)(PyObject* obj, ScreenCaptureThread*& thread);
    static void setWorkerConversion(WorkerConversion convert);

    explicit ScreenShareManager(double fps = 1.0);
    ~ScreenShareManager() override;

    // Each returns false with the host's error set; a host version's error included, so that
    // toggle and shutdown hand it to their caller.
    virtual bool start();
    virtual bool stop();
    bool shutdown();
    bool toggle();
    bool setFps(double fps);
    // Waits for each stopping worker in turn (its own wait), at most 1500 ms each.
    bool waitForDying();

    // A worker's frame and error as its signals deliver them. A host version's error goes to
    // sys.excepthook, as an error raised in a host slot does.
    virtual void onFrame(ScreenCaptureThread* worker, const QString& b64);
    virtual void onError(const QString& error);
    // What the two do here, for the host's own calls: false with the host's error set.
    bool relayFrame(ScreenCaptureThread* worker, const QString& b64);
    bool relayError(PyObject* text);

    bool isActive() const { return active_; }
    void setActive(bool on) { active_ = on; }
    double fps() const { return fps_; }
    void setFpsField(double fps) { fps_ = fps; }
    long long frameCount() const { return frame_count_; }
    void setFrameCount(long long n) { frame_count_ = n; }
    double startTime() const { return start_time_; }
    void setStartTime(double t) { start_time_ = t; }
    PyObject* currentWorker() const { return current_ ? current_.get() : Py_None; }
    // `worker` is a ScreenCaptureThread (`thread` its C++ side) or None; null `thread` for
    // anything else is the host's TypeError.
    bool setCurrentWorker(PyObject* worker, ScreenCaptureThread* thread);
    PyObject* dying() const { return dying_.get(); }
    bool setDying(PyObject* list);

Q_SIGNALS:
    void sig_frame_ready(const QString& b64);
    void sig_started();
    void sig_stopped();
    void sig_error(const QString& error);
    void sig_status(const QString& status);

private:
    // Puts a stopping worker into `_dying` until its `finished` has been handled.
    bool keepUntilFinished(PyObject* worker, ScreenCaptureThread* thread);
    // Takes `worker` (compared by identity) out of `_dying`, if it is still there.
    void forgetFinished(const PyObject* worker);

    double fps_;
    bool active_ = false;
    host::Ref current_;
    ScreenCaptureThread* current_ptr_ = nullptr;
    host::Ref dying_;
    long long frame_count_ = 0;
    double start_time_ = 0.0;
};

}  // namespace screen_relay
