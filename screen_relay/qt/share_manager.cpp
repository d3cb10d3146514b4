#include "qt/share_manager.h"

#include "backends/capture_backend.h"
#include "glue/module.h"
#include "glue/console.h"

#include <chrono>
#include <string>

namespace screen_relay {
namespace {

ScreenShareManager::WorkerUnwrap g_unwrap = nullptr;
ScreenShareManager::WrapperOf g_wrapper_of = nullptr;
PyObject* g_manager_type = nullptr;

ScreenCaptureThread* unwrap(PyObject* obj) { return g_unwrap && obj ? g_unwrap(obj) : nullptr; }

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

void ScreenShareManager::setBindingHooks(WorkerUnwrap unwrap, WrapperOf wrapper_of, PyObject* manager_type) {
    g_unwrap = unwrap;
    g_wrapper_of = wrapper_of;
    g_manager_type = manager_type;
}

host::Ref ScreenShareManager::overriddenReceiver(const char* name) {
    PyObject* self = g_wrapper_of ? g_wrapper_of(this) : nullptr;
    if (self == nullptr || g_manager_type == nullptr || Py_TYPE(self) == reinterpret_cast<PyTypeObject*>(g_manager_type))
        return {};
    host::Ref own(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), name));
    host::Ref base(PyObject_GetAttrString(g_manager_type, name));
    PyErr_Clear();
    if (!own || own.get() == base.get()) return {};
    return host::Ref(PyObject_GetAttrString(self, name));
}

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
        PyObject* worker = PyList_GET_ITEM(snapshot.get(), i);
        if (ScreenCaptureThread* thread = unwrap(worker)) {
            host::GilRelease unlocked;  // the worker may need the GIL to finish its grab
            thread->wait(1500);
        } else {
            host::Ref result(PyObject_CallMethod(worker, "wait", "i", 1500));
            if (!result) return false;
        }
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
    ScreenCaptureThread* thread = unwrap(worker.get());
    if (thread == nullptr) {
        PyErr_SetString(PyExc_TypeError, "ScreenCaptureThread() did not make a ScreenCaptureThread");
        return false;
    }

    // The worker is bound into the connection so that late frames of an older worker,
    // still queued when a new session starts, can be told apart and dropped.
    connect(thread, &ScreenCaptureThread::frame_ready, this,
            [this, thread](const QString& b64) { relayFrame(thread, b64); });
    connect(thread, &ScreenCaptureThread::capture_error, this, [this](const QString& error) { relayError(error); });

    current_ = std::move(worker);
    current_ptr_ = thread;
    thread->startCapture();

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
        thread->requestStop();
        if (PyList_Append(dying_.get(), worker.get()) != 0) return false;
        connect(thread, &QThread::finished, this, [this, thread]() { forgetFinished(thread); });
        // A loop that already ended on its own (its session would not open) has sent its
        // `finished` before anyone listened: let it go the same way, from the event loop.
        if (thread->isFinished())
            QMetaObject::invokeMethod(this, [this, thread]() { forgetFinished(thread); }, Qt::QueuedConnection);
    }

    const double elapsed = monotonic_seconds() - start_time_;
    const std::string count = std::to_string(frame_count_);
    Q_EMIT sig_stopped();
    Q_EMIT sig_status(QString::fromUtf8(
        (kStoppedStatus + count + " frames, " + float_text(elapsed, 'f', 0, 0) + "s)").c_str()));
    return console::print("[ScreenShare] Stopped \xe2\x80\x94 " + count + " frames in " +
                          float_text(elapsed, 'f', 1, 0) + "s");
}

bool ScreenShareManager::shutdown() { return stop() && waitForDying(); }

bool ScreenShareManager::setFps(double fps) {
    fps_ = fps;
    if (current_ptr_ != nullptr && !current_ptr_->setFps(fps)) {
        PyErr_SetString(PyExc_ZeroDivisionError, "float division");
        return false;
    }
    return true;
}

bool ScreenShareManager::onFrame(PyObject* thread, const QString& b64) {
    if (thread != currentWorker()) return true;
    ++frame_count_;
    Q_EMIT sig_frame_ready(b64);
    return true;
}

bool ScreenShareManager::onError(PyObject* err) {
    if (!console::print_tagged("[ScreenShare] Error: ", err)) return false;
    Q_EMIT sig_error(to_qstring(err));
    return true;
}

void ScreenShareManager::relayFrame(ScreenCaptureThread* from, const QString& b64) {
    if (override_checked_ ? frame_overridden_ : checkOverrides()) {
        // A host subclass's _on_frame gets every frame with its worker, as a connection
        // made in Python would call it.
        host::GilAcquire gil;
        host::Ref receiver = overriddenReceiver("_on_frame");
        PyObject* worker = g_wrapper_of ? g_wrapper_of(from) : nullptr;
        const QByteArray utf8 = b64.toUtf8();
        host::Ref text = host::str_from(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        if (receiver && text) {
            host::Ref result(PyObject_CallFunctionObjArgs(receiver.get(), worker ? worker : Py_None, text.get(), nullptr));
            if (result) return;
        }
        console::report_uncaught();
        return;
    }
    if (from != current_ptr_) return;  // a stopped or replaced worker's late frame
    ++frame_count_;
    Q_EMIT sig_frame_ready(b64);
}

bool ScreenShareManager::checkOverrides() {
    host::GilAcquire gil;
    frame_overridden_ = static_cast<bool>(overriddenReceiver("_on_frame"));
    error_overridden_ = static_cast<bool>(overriddenReceiver("_on_error"));
    PyErr_Clear();
    override_checked_ = true;
    return frame_overridden_;
}

void ScreenShareManager::relayError(const QString& error) {
    if (!override_checked_) checkOverrides();
    {
        host::GilAcquire gil;
        const QByteArray utf8 = error.toUtf8();
        host::Ref text = host::str_from(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        if (!text) {
            PyErr_Clear();
            return;
        }
        if (error_overridden_) {
            host::Ref receiver = overriddenReceiver("_on_error");
            host::Ref result(receiver ? PyObject_CallOneArg(receiver.get(), text.get()) : nullptr);
            if (!result) console::report_uncaught();
            return;
        }
        if (!console::print_tagged("[ScreenShare] Error: ", text.get())) {
            console::report_uncaught();  // as an error raised in a slot of the host is
            return;
        }
    }
    Q_EMIT sig_error(error);
}

void ScreenShareManager::forgetFinished(ScreenCaptureThread* worker) {
    host::GilAcquire gil;
    if (!dying_) return;
    const Py_ssize_t size = PySequence_Size(dying_.get());
    for (Py_ssize_t i = 0; i < size; ++i) {
        host::Ref item(PySequence_GetItem(dying_.get(), i));
        if (item && unwrap(item.get()) == worker) {
            if (PySequence_DelItem(dying_.get(), i) != 0) PyErr_Clear();
            return;
        }
        PyErr_Clear();
    }
}

bool ScreenShareManager::setCurrentWorker(PyObject* worker) {
    if (worker == Py_None) {
        current_ = host::Ref();
        current_ptr_ = nullptr;
        return true;
    }
    ScreenCaptureThread* thread = unwrap(worker);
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
