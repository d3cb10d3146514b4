#include "qt/share_manager.h"

#include "backends/capture_backend.h"
#include "glue/console.h"
#include "glue/module.h"

#include <QPointer>

#include <chrono>
#include <string>

namespace screen_relay {
namespace {

ScreenShareManager::WorkerConversion g_worker_conversion = nullptr;

// The C++ worker behind a host object, as the binding converts one: true with `thread` null
// when the object is not a worker, false with the host's error when converting it failed.
bool worker_behind(PyObject* obj, ScreenCaptureThread*& thread) {
    thread = nullptr;
    if (g_worker_conversion == nullptr) {
        PyErr_SetString(PyExc_SystemError, "screen_relay: the worker conversion is not installed");
        return false;
    }
    return g_worker_conversion(obj, thread);
}

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The host's own float formats: repr() for the rate, "%.Nf" for the elapsed seconds.
std::string float_text(double value, char code, int precision, int flags) {
    char* text = PyOS_double_to_string(value, code, precision, flags, nullptr);
    if (text == nullptr) {
        PyErr_Clear();
        return "?";
    }
    std::string out(text);
    PyMem_Free(text);
    return out;
}

QString to_qstring(PyObject* str) {
    std::string utf8;
    if (!host::utf8_of(str, utf8)) {
        PyErr_Clear();
        return {};
    }
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

const char* const kActiveStatus = "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing ACTIVE";
const char* const kStoppedStatus = "\xf0\x9f\x96\xa5\xef\xb8\x8f  Screen sharing stopped (";
const char* const kNotAvailable = "Screen capture not available.\nRun: pip install mss pillow";

}  // namespace

void ScreenShareManager::setWorkerConversion(WorkerConversion convert) { g_worker_conversion = convert; }

ScreenShareManager::ScreenShareManager(double fps) : fps_(fps), dying_(PyList_New(0)) {}

ScreenShareManager::~ScreenShareManager() {
    // Dropping the host's workers may end the last reference to one; a worker that is still
    // running then stops and is waited for in its own destructor, never destroyed mid-loop.
    if (current_ || dying_) {
        host::GilAcquire gil;
        current_ = host::Ref();
        dying_ = host::Ref();
    }
}

bool ScreenShareManager::waitForDying() {
    host::Ref snapshot(PySequence_List(dying_.get()));
    if (!snapshot) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.get()); ++i) {
        // QThread.wait of the binding releases the GIL: the worker may need it to finish a grab.
        host::Ref result(PyObject_CallMethod(PyList_GET_ITEM(snapshot.get(), i), "wait", "i", 1500));
        if (!result) return false;
    }
    return true;
}

bool ScreenShareManager::start() {
    if (active_) return true;
    if (!backends::any_available()) {
        Q_EMIT sig_error(QString::fromUtf8(kNotAvailable));
        return true;
    }
    if (!waitForDying()) return false;

    active_ = true;
    frame_count_ = 0;
    start_time_ = monotonic_seconds();

    host::Ref type = module_attr("ScreenCaptureThread");
    if (!type) return false;
    host::Ref fps(PyFloat_FromDouble(fps_));
    if (!fps) return false;
    host::Ref worker(PyObject_CallOneArg(type.get(), fps.get()));
    if (!worker) return false;
    ScreenCaptureThread* thread = nullptr;
    if (!worker_behind(worker.get(), thread)) return false;
    if (thread == nullptr) {
        PyErr_SetString(PyExc_TypeError, "ScreenCaptureThread() did not make a ScreenCaptureThread");
        return false;
    }

    // The worker is bound into the connection so that late frames of an older worker,
    // still queued when a new session starts, can be told apart and dropped; one whose
    // worker is gone altogether can only be such a late frame.
    const QPointer<ScreenCaptureThread> guard(thread);
    connect(thread, &ScreenCaptureThread::frame_ready, this, [this, guard](const QString& b64) {
        if (guard) onFrame(guard.data(), b64);
    });
    connect(thread, &ScreenCaptureThread::capture_error, this, [this](const QString& error) { onError(error); });

    current_ = std::move(worker);
    current_ptr_ = thread;
    // A worker that refuses to start leaves the session half-open, as any failure after the
    // manager went active does: the error reaches the caller and a stop() closes it (a
    // worker that never ran is then let go, see keepUntilFinished).
    if (!thread->startCapture()) return false;

    Q_EMIT sig_started();
    Q_EMIT sig_status(QString::fromUtf8(kActiveStatus));
    return console::print("[ScreenShare] Started at " + float_text(fps_, 'r', 0, Py_DTSF_ADD_DOT_0) + " fps");
}

bool ScreenShareManager::stop() {
    if (!active_) return true;
    active_ = false;
    host::Ref worker = std::move(current_);
    ScreenCaptureThread* thread = current_ptr_;
    current_ = host::Ref();
    current_ptr_ = nullptr;

    if (worker && thread) {
        // Kept before the host's request_stop runs: whatever that raises, the worker is in
        // `_dying`, waited for there, and never dropped here while its loop may still run.
        if (!keepUntilFinished(worker.get(), thread)) return false;
        if (!thread->requestStop()) return false;
    }

    const double elapsed = monotonic_seconds() - start_time_;
    const std::string count = std::to_string(frame_count_);
    Q_EMIT sig_stopped();
    Q_EMIT sig_status(
        QString::fromUtf8((kStoppedStatus + count + " frames, " + float_text(elapsed, 'f', 0, 0) + "s)").c_str()));
    return console::print("[ScreenShare] Stopped \xe2\x80\x94 " + count + " frames in " +
                          float_text(elapsed, 'f', 1, 0) + "s");
}

bool ScreenShareManager::keepUntilFinished(PyObject* worker, ScreenCaptureThread* thread) {
    if (PyList_Append(dying_.get(), worker) != 0) return false;
    // The host object is only compared, never used: while it is in `_dying` it is alive,
    // and once its C++ worker is gone the guard says so.
    const PyObject* identity = worker;
    const QPointer<ScreenCaptureThread> guard(thread);
    auto forget = [this, identity, guard]() {
        if (guard) forgetFinished(identity);
    };
    connect(thread, &QThread::finished, this, forget);
    // A loop that is not running sends no `finished` from now on: one that already ended on
    // its own (its session would not open) sent it before anyone listened, and one that
    // never started sends none. Let it go the same way, from the event loop.
    if (!thread->isRunning()) QMetaObject::invokeMethod(this, forget, Qt::QueuedConnection);
    return true;
}

bool ScreenShareManager::shutdown() { return stop() && waitForDying(); }

bool ScreenShareManager::toggle() { return active_ ? stop() : start(); }

bool ScreenShareManager::setFps(double fps) {
    fps_ = fps;
    return current_ptr_ == nullptr || current_ptr_->setFps(fps);
}

void ScreenShareManager::onFrame(ScreenCaptureThread* worker, const QString& b64) { relayFrame(worker, b64); }

bool ScreenShareManager::relayFrame(ScreenCaptureThread* worker, const QString& b64) {
    if (worker != current_ptr_) return true;  // a stopped or replaced worker's late frame
    ++frame_count_;
    Q_EMIT sig_frame_ready(b64);
    return true;
}

void ScreenShareManager::onError(const QString& error) {
    host::GilAcquire gil;
    const QByteArray utf8 = error.toUtf8();
    host::Ref text = host::str_from(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!text || !relayError(text.get())) console::report_uncaught();  // as an error raised in a host slot is
}

bool ScreenShareManager::relayError(PyObject* text) {
    if (!console::print_tagged("[ScreenShare] Error: ", text)) return false;
    Q_EMIT sig_error(to_qstring(text));
    return true;
}

void ScreenShareManager::forgetFinished(const PyObject* worker) {
    host::GilAcquire gil;
    if (!dying_) return;
    const Py_ssize_t size = PySequence_Size(dying_.get());
    for (Py_ssize_t i = 0; i < size; ++i) {
        host::Ref item(PySequence_GetItem(dying_.get(), i));
        if (!item) PyErr_Clear();
        if (item.get() == worker) {
            if (PySequence_DelItem(dying_.get(), i) != 0) PyErr_Clear();
            return;
        }
    }
}

bool ScreenShareManager::setCurrentWorker(PyObject* worker, ScreenCaptureThread* thread) {
    if (worker == Py_None) {
        current_ = host::Ref();
        current_ptr_ = nullptr;
        return true;
    }
    if (thread == nullptr) {
        PyErr_Format(PyExc_TypeError, "_capture_thr must be ScreenCaptureThread or None, not %.100s",
                     Py_TYPE(worker)->tp_name);
        return false;
    }
    current_ = host::Ref::borrow(worker);
    current_ptr_ = thread;
    return true;
}

bool ScreenShareManager::setDying(PyObject* list) {
    if (!PyList_Check(list)) {
        PyErr_Format(PyExc_TypeError, "_dying must be list, not %.100s", Py_TYPE(list)->tp_name);
        return false;
    }
    dying_ = host::Ref::borrow(list);
    return true;
}

}  // namespace screen_relay
