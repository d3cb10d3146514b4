// The share manager: switches sharing on and off, makes one capture worker per session,
// relays its frames and errors as its own signals and keeps every stopping worker alive
// until its `finished` has been handled.
//
// Threads: everything runs in the thread that owns the manager (the Qt main thread); the
// workers' signals reach it queued. The workers are the host's ScreenCaptureThread objects
// (Python objects), held in `_capture_thr` and in the host list `_dying`, so that the host
// sees exactly what the manager keeps. Methods that take PyObject* need the GIL and release
// it while they wait for a worker.
#pragma once

#include "host/host.h"
#include "qt/capture_thread.h"

#include <QObject>
#include <QString>

namespace screen_relay {

class ScreenShareManager : public QObject {
    Q_OBJECT

public:
    // The binding's way to the C++ worker behind a host object (null when it is none).
    using WorkerUnwrap = ScreenCaptureThread* (*)(PyObject*);
    // The host objects that wrap a C++ worker or manager (borrowed; null when there is none),
    // and the manager's own host type, so that a host subclass's receivers are honoured.
    using WrapperOf = PyObject* (*)(QObject*);
    static void setBindingHooks(WorkerUnwrap unwrap, WrapperOf wrapper_of, PyObject* manager_type);

    explicit ScreenShareManager(double fps = 1.0);
    ~ScreenShareManager() override;

    // Each returns false with the host's error set.
    bool start();
    bool stop();
    bool shutdown();
    bool toggle() { return active_ ? stop() : start(); }
    bool setFps(double fps);
    // Waits for each stopping worker in turn, at most 1500 ms each, without the GIL.
    bool waitForDying();
    bool onFrame(PyObject* thread, const QString& b64);
    bool onError(PyObject* err);

    bool isActive() const { return active_; }
    void setActive(bool on) { active_ = on; }
    double fps() const { return fps_; }
    void setFpsField(double fps) { fps_ = fps; }
    long long frameCount() const { return frame_count_; }
    void setFrameCount(long long n) { frame_count_ = n; }
    double startTime() const { return start_time_; }
    void setStartTime(double t) { start_time_ = t; }
    PyObject* currentWorker() const { return current_ ? current_.get() : Py_None; }
    bool setCurrentWorker(PyObject* worker);  // a ScreenCaptureThread or None
    PyObject* dying() const { return dying_.get(); }
    bool setDying(PyObject* list);

Q_SIGNALS:
    void sig_frame_ready(const QString& b64);
    void sig_started();
    void sig_stopped();
    void sig_error(const QString& error);
    void sig_status(const QString& status);

private:
    void relayFrame(ScreenCaptureThread* from, const QString& b64);
    void relayError(const QString& error);
    void forgetFinished(ScreenCaptureThread* worker);
    // The host subclass's own `name`, when it replaces this class's (needs the GIL).
    host::Ref overriddenReceiver(const char* name);

    double fps_;
    bool active_ = false;
    host::Ref current_;
    ScreenCaptureThread* current_ptr_ = nullptr;
    host::Ref dying_;
    long long frame_count_ = 0;
    double start_time_ = 0.0;
    // Whether the host object is of a subclass with its own receivers; looked up once, at
    // the first signal of a worker (the object is complete by then).
    bool checkOverrides();
    bool override_checked_ = false;
    bool frame_overridden_ = false;
    bool error_overridden_ = false;
};

}  // namespace screen_relay
