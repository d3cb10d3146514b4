#include "qt/capture_thread.h"

#include "backends/capture_backend.h"
#include "core/frame_pipeline.h"
#include "core/native_failure.h"
#include "core/send_schedule.h"
#include "core/share_texts.h"
#include "glue/console.h"
#include "glue/conversions.h"
#include "host/host.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace screen_relay {
namespace {

// A console line of the worker. There is no caller on this thread to hand an interrupt or
// exit request raised by the host's print to, so whatever it raises is dropped.
void worker_print(std::string_view line) {
    if (!console::print(line)) PyErr_Clear();
}

// Prints the error line and returns the text for the signal. Needs the GIL.
QString report_cycle_error(PyObject* text) {
    if (!console::print_tagged(texts::kCaptureErrorTag, text)) PyErr_Clear();
    const std::u16string head = texts::capture_error_for_signal(binding::code_points_of(text));
    // Not QString::fromUtf16, which reads a leading U+FEFF or U+FFFE as a byte-order mark.
    return QString(reinterpret_cast<const QChar*>(head.data()), static_cast<int>(head.size()));
}

// Takes the pending ordinary error and makes its text; needs the GIL.
host::Ref take_error_text() {
    host::Ref exc = host::fetch_error();
    host::Ref text(exc ? PyObject_Str(exc.get()) : nullptr);
    if (!text) {
        PyErr_Clear();
        text = host::str_from("");
    }
    return text;
}

host::Ref text_from_native(const std::string& what) {
    return host::Ref(PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "replace"));
}

std::mutex g_live_mutex;
std::set<ScreenCaptureThread*>& live_workers() {
    static std::set<ScreenCaptureThread*> workers;
    return workers;
}

}  // namespace

ScreenCaptureThread::ScreenCaptureThread(double fps) : interval_(1.0 / fps) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    live_workers().insert(this);
}

void ScreenCaptureThread::stopAll(unsigned long timeout_ms) {
    std::vector<ScreenCaptureThread*> running;
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        for (ScreenCaptureThread* worker : live_workers()) {
            worker->running_.store(false);  // not requestStop(): no host code under the lock
            if (worker->isRunning()) running.push_back(worker);
        }
    }
    // Only the main thread destroys workers, and it is here, so none goes away meanwhile.
    for (ScreenCaptureThread* worker : running) worker->wait(timeout_ms);
}

ScreenCaptureThread::~ScreenCaptureThread() {
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        live_workers().erase(this);
    }
    if (!isRunning()) return;
    running_.store(false);
    // The loop may be waiting for the GIL that this thread holds (a Python owner dropped it).
    if (Py_IsInitialized() && PyGILState_Check()) {
        host::GilRelease unlocked;
        wait();
    } else {
        wait();
    }
}

bool ScreenCaptureThread::usableRate(double fps) {
    if (fps != 0.0) return true;
    PyErr_SetString(PyExc_ZeroDivisionError, "float division");
    return false;
}

bool ScreenCaptureThread::setFps(double fps) {
    if (!usableRate(fps)) return false;
    interval_.store(1.0 / fps);
    return true;
}

bool ScreenCaptureThread::startCapture() {
    running_.store(true);
    start();
    return true;
}

bool ScreenCaptureThread::requestStop() {
    running_.store(false);
    return true;
}

bool ScreenCaptureThread::stopCapture(unsigned long timeout_ms) {
    running_.store(false);
    return wait(timeout_ms);
}

HOST_CATCHES_EXIT_UNWINDING bool ScreenCaptureThread::captureCycle(backends::CaptureBackend& backend,
                                                                   SendSchedule& schedule, CycleEnd& end) {
    backends::BorrowedFrame frame;
    QString error_for_signal;
    bool grabbed = false;
    {
        host::GilAcquire gil;
        grabbed = backend.grab(frame);
        if (!grabbed) {
            if (!host::error_is_ordinary()) return false;
            error_for_signal = report_cycle_error(take_error_text().get());
        }
    }
    if (!grabbed) {
        Q_EMIT capture_error(error_for_signal);
        end = CycleEnd::Failed;
        return true;
    }
    end = CycleEnd::Done;
    NativeFailure failure;
    try {
        const cv::Mat print = fingerprint(frame.pixels, frame.is_bgr);
        switch (schedule.judge_frame(print, !handoff_.waiting())) {
            case FrameVerdict::Send:
                if (encode_jpeg(frame.pixels, frame.is_bgr, quality_.load(), jpeg_) && !jpeg_.empty()) {
                    const std::string b64 = base64_encode(jpeg_.data(), jpeg_.size());
                    sent_.fetch_add(1);
                    handoff_.hand_over(QString::fromLatin1(b64.data(), static_cast<int>(b64.size())),
                                       [this](const QString& text) { Q_EMIT frame_ready(text); });
                }
                break;
            case FrameVerdict::Unchanged: skipped_.fetch_add(1); break;
            case FrameVerdict::HeldBack: held_back_.fetch_add(1); break;
        }
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        failure = current_native_failure();
        end = CycleEnd::Failed;
    }
    {
        host::GilAcquire gil;
        frame.release();
        if (end == CycleEnd::Failed) {
            host::Ref text = text_from_native(failure.text);
            if (text)
                error_for_signal = report_cycle_error(text.get());
            else
                PyErr_Clear();
        }
    }
    if (end == CycleEnd::Failed) Q_EMIT capture_error(error_for_signal);
    return true;
}

void ScreenCaptureThread::run() {
    // Declared first, so it outlives the back-end: whatever the capture library keeps per
    // thread from open to close lives in this one thread state.
    host::ThreadStateScope thread_state;
    std::unique_ptr<backends::CaptureBackend> backend;
    {
        host::GilAcquire gil;
        worker_print(texts::kCaptureStarted);
        backend = backends::choose();
        if (backend && !backend->open()) {
            // Outside the cycle's guard: the run ends with this error, reported as any
            // uncaught error of a host thread is.
            backend.reset();
            console::report_uncaught();
            return;
        }
    }

    const QString no_backend =
        QString::fromUtf8(texts::kNoBackend.data(), static_cast<int>(texts::kNoBackend.size()));
    SteadyClock clock;
    SendSchedule schedule(clock);
    while (running_.load()) {
        schedule.begin_cycle();
        CycleEnd end = CycleEnd::NoBackend;
        if (!backend) {
            Q_EMIT capture_error(no_backend);
        } else if (!captureCycle(*backend, schedule, end)) {
            // An interrupt or exit request from the back-end ends the run, as in a host thread.
            host::GilAcquire gil;
            host::Ref pending = host::fetch_error();
            backend->close();
            backend.reset();
            PyErr_Clear();
            host::restore_error(std::move(pending));
            console::report_uncaught();
            return;
        }
        schedule.end_cycle(end, interval_.load(), [this] { return running_.load(); });
    }

    host::GilAcquire gil;
    const bool closed = !backend || backend->close();
    backend.reset();
    if (!closed) {
        console::report_uncaught();
        return;
    }
    worker_print(texts::capture_stopped(sent_.load(), skipped_.load()));
}

}  // namespace screen_relay
