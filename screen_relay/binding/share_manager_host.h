// The share manager's host side, as the binding gives it: workers made as the host's own
// ScreenCaptureThread objects (through the module attribute, so a host's replacement is
// used), the console through the host's print, and the host-visible fields `_capture_thr`
// and `_dying`, which hold those host objects so that the host sees exactly what the
// manager keeps. Each call takes the GIL for itself; failures throw host::PendingError with
// the host's error set.
#pragma once

#include "host/host.h"
#include "qt/share_manager.h"

#include <memory>

namespace screen_relay::binding {

class ManagerGlue : public ShareManagerHost {
public:
    // Null with the error set when even the empty `_dying` list could not be made.
    static std::unique_ptr<ManagerGlue> create();
    ~ManagerGlue() override;

    ScreenCaptureThread* makeWorker(double fps) override;
    bool captureAvailable() override;
    void print(const QString& line) override;
    void setCurrent(ScreenCaptureThread* worker) override;
    void keepUntilFinished(ScreenCaptureThread* worker) override;
    void forgetFinished(ScreenCaptureThread* worker) override;
    void waitForStopping(unsigned long timeout_ms) override;
    void reportUncaught() override;

    // The host-visible fields (borrowed; None when there is no current worker). The setters
    // return false with the host's TypeError for anything else than the field's type.
    PyObject* currentObject() const { return current_ ? current_.get() : Py_None; }
    bool setCurrentObject(PyObject* worker, ScreenCaptureThread*& thread);
    PyObject* dying() const { return dying_.get(); }
    bool setDying(PyObject* list);

private:
    explicit ManagerGlue(host::Ref dying) : dying_(std::move(dying)) {}

    host::Ref made_;  // the worker makeWorker made, until it becomes the current one
    host::Ref current_;
    host::Ref dying_;
};

// The manager's host side, which the binding gave it.
inline ManagerGlue& glue_of(const ScreenShareManager& manager) {
    return static_cast<ManagerGlue&>(manager.host());
}

}  // namespace screen_relay::binding
