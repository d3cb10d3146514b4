// The share manager's host (its SessionServices), as the binding gives it: workers made as the
// host's own ScreenCaptureThread objects (through the module attribute, so a host's
// replacement is used) and wired to the manager, the console through the host's print, the
// manager's signals, and the host-visible fields `_capture_thr` and `_dying`, which hold
// those host objects so that the host sees exactly what the manager keeps. Each call that
// reaches the host takes the GIL for itself; failures throw the host's error as a
// host::HostError.
#pragma once

#include "host/host.h"
#include "qt/share_manager.h"

#include <exception>
#include <memory>
#include <string_view>

namespace screen_relay::binding {

class ManagerGlue : public ManagerServices {
public:
    // Null with the error set when even the empty `_dying` list could not be made.
    static std::unique_ptr<ManagerGlue> create(ScreenShareManager& manager);
    ~ManagerGlue() override;

    bool capture_available() override;
    void wait_for_stopping() override;
    ScreenCaptureThread* make_worker(double fps) override;
    void start_worker(ScreenCaptureThread& worker) override;
    void stop_worker(ScreenCaptureThread& worker) override;
    void clear_worker() override;
    void retune_worker(ScreenCaptureThread& worker, double fps) override;
    void print(std::string_view line) override;
    void print_utf16(std::u16string_view line) override;
    void emit_started() override;
    void emit_stopped() override;
    void emit_status(std::string_view status) override;
    void emit_error(std::string_view error) override;
    void forget_finished(ScreenCaptureThread& worker) override;
    void report_uncaught(std::exception_ptr failure) override;

    // The host-visible fields (borrowed; None when there is no current worker). The setters
    // return false with the host's TypeError for anything else than the field's type.
    PyObject* currentObject() const { return current_ ? current_.get() : Py_None; }
    bool setCurrentObject(PyObject* worker, ScreenCaptureThread*& thread);
    PyObject* dying() const { return dying_.get(); }
    bool setDying(PyObject* list);

private:
    ManagerGlue(ScreenShareManager& manager, host::Ref dying) : manager_(manager), dying_(std::move(dying)) {}

    ScreenShareManager& manager_;
    host::Ref current_;
    host::Ref dying_;
};

// The manager's host side, which the binding gave it.
inline ManagerGlue& glue_of(const ScreenShareManager& manager) {
    return static_cast<ManagerGlue&>(manager.services());
}

}  // namespace screen_relay::binding
