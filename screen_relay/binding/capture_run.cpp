#include "binding/capture_run.h"

#include "backends/capture_backend.h"
#include "binding/conversions.h"
#include "binding/module.h"
#include "core/share_texts.h"
#include "host/host.h"

#include <memory>
#include <string>

namespace screen_relay::binding {
namespace {

QString qtext(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

// A console line of the worker. There is no caller on this thread to hand an interrupt or
// exit request raised by the host's print to, so whatever it raises is dropped.
void worker_print(std::string_view line) {
    if (!host::console_note(line)) PyErr_Clear();
}

// Prints the error line and returns the text for the signal. Needs the GIL.
QString report_cycle_error(PyObject* text) {
    if (!host::console_note_tagged(texts::kCaptureErrorTag, text)) PyErr_Clear();
    const std::u16string head = texts::capture_error_for_signal(code_points_of(text));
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

// One run of one worker, on its thread, in the thread state that WorkerSide::run keeps for it.
class WorkerRun final : public CaptureServices {
public:
    explicit WorkerRun(ScreenCaptureThread& worker) : worker_(worker) {}

    bool running() override { return worker_.running(); }
    double interval() override { return worker_.interval(); }
    int quality() override { return worker_.quality(); }

    OpenResult open() override {
        host::GilAcquire gil;
        worker_print(texts::kCaptureStarted);
        backend_ = backends::choose(module_object());
        if (!backend_) return OpenResult::NoBackend;
        if (backend_->open()) return OpenResult::Opened;
        // The run ends with this error, reported as any uncaught error of a host thread is.
        backend_.reset();
        host::report_uncaught();
        return OpenResult::Failed;
    }

    GrabResult grab(LentFrame& lent) override {
        host::GilAcquire gil;
        if (backend_->grab(frame_)) {
            lent.pixels = frame_.pixels;
            lent.is_bgr = frame_.is_bgr;
            return GrabResult::Grabbed;
        }
        if (!host::error_is_ordinary()) return GrabResult::Interrupted;
        error_ = report_cycle_error(take_error_text().get());
        return GrabResult::Failed;
    }

    void give_back(const NativeFailure* failure) override {
        host::GilAcquire gil;
        frame_.release();
        if (failure == nullptr) return;
        host::Ref text = host::str_from(failure->text);
        if (text)
            error_ = report_cycle_error(text.get());
        else
            PyErr_Clear();
    }

    bool receivers_free() override { return !worker_.frameWaiting(); }
    void emit_frame(const std::string& b64) override {
        worker_.handOver(QString::fromLatin1(b64.data(), static_cast<int>(b64.size())));
    }
    void emit_error() override { Q_EMIT worker_.capture_error(error_); }
    void emit_no_backend() override { Q_EMIT worker_.capture_error(no_backend_); }

    // An interrupt or exit request from the back-end ends the run, as in a host thread.
    void abort() override {
        host::GilAcquire gil;
        host::Ref pending = host::fetch_error();
        backend_->close();
        backend_.reset();
        PyErr_Clear();
        host::restore_error(std::move(pending));
        host::report_uncaught();
    }

    void finish(long long sent, long long skipped) override {
        host::GilAcquire gil;
        const bool closed = !backend_ || backend_->close();
        backend_.reset();
        if (!closed) {
            host::report_uncaught();
            return;
        }
        worker_print(texts::capture_stopped(sent, skipped));
    }

private:
    ScreenCaptureThread& worker_;
    std::unique_ptr<backends::CaptureBackend> backend_;
    backends::BorrowedFrame frame_;
    QString error_;  // the cycle's error for the signal
    const QString no_backend_ = qtext(texts::kNoBackend);
};

// What each worker is given: the interpreter's side of its run, its wait and its refusals.
class WorkerSide final : public WorkerServices {
public:
    void run(ScreenCaptureThread& worker) override {
        // Declared first, so it outlives the back-end: whatever the capture library keeps per
        // thread from open to close lives in this one thread state.
        host::ThreadStateScope thread_state;
        WorkerRun run(worker);
        SteadyClock clock;
        run_capture(run, clock, worker.counts());
    }

    void waitFor(ScreenCaptureThread& worker) override {
        if (Py_IsInitialized() && PyGILState_Check()) {
            host::GilRelease unlocked;
            worker.wait();
        } else {
            worker.wait();
        }
    }

    // setFps's callers are host calls, which hold the GIL.
    void refuseZeroRate() override {
        set_zero_rate_error();
        host::throw_pending();
    }
};

}  // namespace

void set_zero_rate_error() { PyErr_SetString(PyExc_ZeroDivisionError, "float division"); }

std::unique_ptr<WorkerServices> worker_services() { return std::make_unique<WorkerSide>(); }

}  // namespace screen_relay::binding
