#include "binding/share_manager_host.h"

#include "backends/capture_backend.h"
#include "binding/console.h"
#include "binding/conversions.h"
#include "binding/module.h"

namespace screen_relay::binding {

std::unique_ptr<ManagerGlue> ManagerGlue::create() {
    host::Ref dying(PyList_New(0));
    if (!dying) return nullptr;
    return std::unique_ptr<ManagerGlue>(new ManagerGlue(std::move(dying)));
}

ManagerGlue::~ManagerGlue() {
    // Dropping the host's workers may end the last reference to one; its own destructor then
    // stops it and waits for it.
    host::GilAcquire gil;
    made_ = host::Ref();
    current_ = host::Ref();
    dying_ = host::Ref();
}

ScreenCaptureThread* ManagerGlue::makeWorker(double fps) {
    host::GilAcquire gil;
    host::Ref type = module_attr("ScreenCaptureThread");
    host::Ref rate(type ? PyFloat_FromDouble(fps) : nullptr);
    host::Ref worker(rate ? PyObject_CallOneArg(type.get(), rate.get()) : nullptr);
    ScreenCaptureThread* thread = nullptr;
    if (!worker || !worker_behind(worker.get(), thread)) throw host::PendingError();
    if (thread == nullptr) {
        PyErr_SetString(PyExc_TypeError, "ScreenCaptureThread() did not make a ScreenCaptureThread");
        throw host::PendingError();
    }
    made_ = std::move(worker);
    return thread;
}

bool ManagerGlue::captureAvailable() {
    host::GilAcquire gil;
    return backends::any_available(module_object());
}

void ManagerGlue::print(const QString& line) {
    host::GilAcquire gil;
    host::Ref text = str_of(line);
    if (!text) {
        if (!host::error_is_ordinary()) throw host::PendingError();
        PyErr_Clear();  // a console line never stops the work
        return;
    }
    if (!console::print_tagged("", text.get())) throw host::PendingError();
}

void ManagerGlue::setCurrent(ScreenCaptureThread* worker) {
    host::GilAcquire gil;
    current_ = worker != nullptr ? std::move(made_) : host::Ref();
    made_ = host::Ref();
}

void ManagerGlue::keepUntilFinished(ScreenCaptureThread* worker) {
    host::GilAcquire gil;
    host::Ref object = current_ ? std::move(current_) : host::Ref(object_of(worker));
    current_ = host::Ref();
    if (!object || PyList_Append(dying_.get(), object.get()) != 0) throw host::PendingError();
}

void ManagerGlue::forgetFinished(ScreenCaptureThread* worker) {
    host::GilAcquire gil;
    if (!dying_) return;
    const Py_ssize_t size = PySequence_Size(dying_.get());
    if (size < 0) PyErr_Clear();
    for (Py_ssize_t i = 0; i < size; ++i) {
        host::Ref item(PySequence_GetItem(dying_.get(), i));
        ScreenCaptureThread* thread = nullptr;
        if (!item || !worker_behind(item.get(), thread)) PyErr_Clear();
        if (thread == worker) {
            if (PySequence_DelItem(dying_.get(), i) != 0) PyErr_Clear();
            return;
        }
    }
}

void ManagerGlue::waitForStopping(unsigned long timeout_ms) {
    host::GilAcquire gil;
    host::Ref snapshot(PySequence_List(dying_.get()));
    if (!snapshot) throw host::PendingError();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.get()); ++i) {
        // QThread.wait of the binding releases the GIL: the worker may need it to finish a grab.
        host::Ref result(PyObject_CallMethod(PyList_GET_ITEM(snapshot.get(), i), "wait", "k", timeout_ms));
        if (!result) throw host::PendingError();
    }
}

void ManagerGlue::reportUncaught() {
    host::GilAcquire gil;
    console::report_uncaught();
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
