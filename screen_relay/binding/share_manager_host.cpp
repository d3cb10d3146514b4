#include "binding/share_manager_host.h"

#include "backends/capture_backend.h"
#include "binding/conversions.h"
#include "binding/module.h"

namespace screen_relay::binding {

namespace {

QString qtext(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

}  // namespace

std::unique_ptr<ManagerGlue> ManagerGlue::create(ScreenShareManager& manager) {
    host::Ref dying(PyList_New(0));
    if (!dying) return nullptr;
    return std::unique_ptr<ManagerGlue>(new ManagerGlue(manager, std::move(dying)));
}

ManagerGlue::~ManagerGlue() {
    // Dropping the host's workers may end the last reference to one; its own destructor then
    // stops it and waits for it.
    host::GilAcquire gil;
    current_ = host::Ref();
    dying_ = host::Ref();
}

bool ManagerGlue::capture_available() {
    host::GilAcquire gil;
    return backends::any_available(module_object());
}

void ManagerGlue::wait_for_stopping() {
    host::GilAcquire gil;
    host::Ref snapshot(PySequence_List(dying_.get()));
    if (!snapshot) host::throw_pending();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.get()); ++i) {
        // QThread.wait of the binding releases the GIL: the worker may need it to finish a grab.
        host::Ref result(PyObject_CallMethod(PyList_GET_ITEM(snapshot.get(), i), "wait", "k",
                                             ScreenShareManager::kStoppingWaitMs));
        if (!result) host::throw_pending();
    }
}

ScreenCaptureThread* ManagerGlue::make_worker(double fps) {
    host::GilAcquire gil;
    host::Ref type = module_attr("ScreenCaptureThread");
    host::Ref rate(type ? PyFloat_FromDouble(fps) : nullptr);
    host::Ref worker(rate ? PyObject_CallOneArg(type.get(), rate.get()) : nullptr);
    ScreenCaptureThread* thread = nullptr;
    if (!worker || !worker_behind(worker.get(), thread)) host::throw_pending();
    if (thread == nullptr) {
        PyErr_SetString(PyExc_TypeError, "ScreenCaptureThread() did not make a ScreenCaptureThread");
        host::throw_pending();
    }
    manager_.connectWorker(thread);
    current_ = std::move(worker);
    return thread;
}

// A worker that refuses to start leaves the session half-open, as any failure after the
// manager went active does: the error reaches the caller and a stop() closes it (a worker
// that never ran is then let go, see ScreenShareManager::forgetWhenFinished).
void ManagerGlue::start_worker(ScreenCaptureThread& worker) { worker.startCapture(); }

void ManagerGlue::stop_worker(ScreenCaptureThread& worker) {
    // Kept before the host's request_stop runs: whatever that raises, the worker is with the
    // stopping ones, waited for there, and never dropped here while its loop may run.
    {
        host::GilAcquire gil;
        host::Ref object = current_ ? std::move(current_) : host::Ref(object_of(&worker));
        current_ = host::Ref();
        if (!object || PyList_Append(dying_.get(), object.get()) != 0) host::throw_pending();
    }
    manager_.forgetWhenFinished(&worker);
    worker.requestStop();
}

void ManagerGlue::clear_worker() {
    host::GilAcquire gil;
    current_ = host::Ref();
}

void ManagerGlue::retune_worker(ScreenCaptureThread& worker, double fps) { worker.setFps(fps); }

void ManagerGlue::print(std::string_view line) {
    host::GilAcquire gil;
    if (!host::console_note(line)) host::throw_pending();
}

void ManagerGlue::print_utf16(std::u16string_view line) {
    host::GilAcquire gil;
    host::Ref text = host::str_from_utf16(line);
    if (!text) {
        if (!host::error_is_ordinary()) host::throw_pending();
        PyErr_Clear();  // a console line never stops the work
        return;
    }
    if (!host::console_note_tagged("", text.get())) host::throw_pending();
}

void ManagerGlue::emit_started() { Q_EMIT manager_.sig_started(); }
void ManagerGlue::emit_stopped() { Q_EMIT manager_.sig_stopped(); }
void ManagerGlue::emit_status(std::string_view status) { Q_EMIT manager_.sig_status(qtext(status)); }
void ManagerGlue::emit_error(std::string_view error) { Q_EMIT manager_.sig_error(qtext(error)); }

void ManagerGlue::forget_finished(ScreenCaptureThread& worker) {
    host::GilAcquire gil;
    if (!dying_) return;
    const Py_ssize_t size = PySequence_Size(dying_.get());
    if (size < 0) PyErr_Clear();
    for (Py_ssize_t i = 0; i < size; ++i) {
        host::Ref item(PySequence_GetItem(dying_.get(), i));
        ScreenCaptureThread* thread = nullptr;
        if (!item || !worker_behind(item.get(), thread)) PyErr_Clear();
        if (thread == &worker) {
            if (PySequence_DelItem(dying_.get(), i) != 0) PyErr_Clear();
            return;
        }
    }
}

void ManagerGlue::report_uncaught(std::exception_ptr failure) {
    host::GilAcquire gil;
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        host::set_error_from_current_exception();
    }
    failure = nullptr;  // the last hold of a host error ends here, with the GIL held
    host::report_uncaught();
}

bool ManagerGlue::setCurrentObject(PyObject* worker, ScreenCaptureThread*& thread) {
    if (worker != Py_None && thread == nullptr) {
        PyErr_Format(PyExc_TypeError, "_capture_thr must be ScreenCaptureThread or None, not %.100s",
                     Py_TYPE(worker)->tp_name);
        return false;
    }
    current_ = worker == Py_None ? host::Ref() : host::Ref::borrow(worker);
    return true;
}

bool ManagerGlue::setDying(PyObject* list) {
    if (!PyList_Check(list)) {
        PyErr_Format(PyExc_TypeError, "_dying must be list, not %.100s", Py_TYPE(list)->tp_name);
        return false;
    }
    dying_ = host::Ref::borrow(list);
    return true;
}

}  // namespace screen_relay::binding
