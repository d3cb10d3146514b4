#include "qt/capture_thread.h"

#include "backends/capture_backend.h"
#include "core/frame_pipeline.h"
#include "glue/console.h"
#include "host/host.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace screen_relay {
namespace {

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// What one cycle ended with.
enum class Cycle { Done, Failed, NoBackend, Fatal };

const char* const kNoBackend = "Screen capture lib missing \xe2\x80\x94 pip install mss pillow";

// A console line of the worker. There is no caller on this thread to hand an interrupt or
// exit request raised by the host's print to, so whatever it raises is dropped.
void worker_print(std::string_view line) {
    if (!console::print(line)) PyErr_Clear();
}

// Prints the error line and returns the first 80 characters of the text for the signal.
// Needs the GIL.
QString report_cycle_error(PyObject* text) {
    if (!console::print_tagged("[ScreenShare] Capture error: ", text)) PyErr_Clear();
    host::Ref head(PyUnicode_Substring(text, 0, 80));
    std::string utf8;
    if (!head || !host::utf8_of(head.get(), utf8)) {
        PyErr_Clear();
        return {};
    }
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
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

host::Ref text_from_native(const char* what) {
    return host::Ref(PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "replace"));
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

void ScreenCaptureThread::run() {
    // Declared first, so it outlives the back-end: whatever the capture library keeps per
    // thread from open to close lives in this one thread state.
    host::ThreadStateScope thread_state;
    std::unique_ptr<backends::CaptureBackend> backend;
    {
        host::GilAcquire gil;
        worker_print("[ScreenShare] Capture thread started");
        backend = backends::choose();
        if (backend && !backend->open()) {
            // Outside the cycle's guard: the run ends with this error, reported as any
            // uncaught error of a host thread is.
            backend.reset();
            console::report_uncaught();
            return;
        }
    }

    cv::Mat last_fingerprint;
    double last_sent = 0.0;
    std::vector<unsigned char> jpeg;

    while (running_.load()) {
        const double cycle_start = monotonic_seconds();
        Cycle outcome = backend ? Cycle::Done : Cycle::NoBackend;
        QString error_for_signal;
        if (backend) {
            backends::BorrowedFrame frame;
            {
                host::GilAcquire gil;
                if (!backend->grab(frame)) {
                    if (host::error_is_ordinary()) {
                        error_for_signal = report_cycle_error(take_error_text().get());
                        outcome = Cycle::Failed;
                    } else {
                        outcome = Cycle::Fatal;
                    }
                }
            }
            if (outcome == Cycle::Done) {
                std::string native_error;
                try {
                    const cv::Mat fp = fingerprint(frame.pixels, frame.is_bgr);
                    const double now = monotonic_seconds();
                    const bool changed = last_fingerprint.empty() || fingerprint_changed(fp, last_fingerprint);
                    if (changed || now - last_sent >= kKeepaliveSeconds) {
                        last_fingerprint = fp;
                        last_sent = now;
                        const bool encoded = encode_jpeg(frame.pixels, frame.is_bgr, quality_.load(), jpeg);
                        if (encoded && !jpeg.empty()) {
                            const std::string b64 = base64_encode(jpeg.data(), jpeg.size());
                            sent_.fetch_add(1);
                            Q_EMIT frame_ready(QString::fromLatin1(b64.data(), static_cast<int>(b64.size())));
                        }
                    } else {
                        skipped_.fetch_add(1);
                    }
                } catch (const std::exception& e) {
                    native_error = e.what();
                    outcome = Cycle::Failed;
                }
                host::GilAcquire gil;
                frame.release();
                if (outcome == Cycle::Failed) {
                    host::Ref text = text_from_native(native_error.c_str());
                    if (text)
                        error_for_signal = report_cycle_error(text.get());
                    else
                        PyErr_Clear();
                }
            }
        }

        if (outcome == Cycle::Fatal) {
            host::GilAcquire gil;
            host::Ref pending = host::fetch_error();
            backend->close();
            backend.reset();
            PyErr_Clear();
            host::restore_error(std::move(pending));
            console::report_uncaught();
            return;
        }
        if (outcome == Cycle::NoBackend) {
            Q_EMIT capture_error(QString::fromUtf8(kNoBackend));
            sleep_seconds(2.0);
            continue;
        }
        if (outcome == Cycle::Failed) {
            Q_EMIT capture_error(error_for_signal);
            sleep_seconds(1.0);
        }

        const double end = cycle_start + interval_.load();
        while (running_.load() && monotonic_seconds() < end) sleep_seconds(0.05);
    }

    host::GilAcquire gil;
    const bool closed = !backend || backend->close();
    backend.reset();
    if (!closed) {
        console::report_uncaught();
        return;
    }
    worker_print("[ScreenShare] Capture thread stopped (sent " + std::to_string(sent_.load()) + ", skipped " +
                 std::to_string(skipped_.load()) + " unchanged)");
}

}  // namespace screen_relay
