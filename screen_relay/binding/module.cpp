#include "binding/module.h"

#include "backends/capture_backend.h"
#include "host/host.h"
#include "qt/capture_thread.h"
#include "sender/send_job.h"

namespace screen_relay {
namespace {

PyObject* g_module = nullptr;  // screen_relay itself, alive for the whole process

// Run by the host's atexit: workers still looping then would reach for the GIL while the
// interpreter shuts down, so they are stopped while it is still whole.
PyObject* stop_workers_at_exit(PyObject*, PyObject*) {
    host::GilRelease unlocked;
    ScreenCaptureThread::stopAll(3000);
    Py_RETURN_NONE;
}

PyMethodDef g_stop_workers_def = {"_stop_workers_at_exit", stop_workers_at_exit, METH_NOARGS,
                                  "Stops every running capture worker (registered with atexit)."};

bool register_exit_hook() {
    host::Ref function(PyCFunction_NewEx(&g_stop_workers_def, nullptr, nullptr));
    if (!function) return false;
    host::Ref atexit(PyImport_ImportModule("atexit"));
    if (!atexit) return false;
    return static_cast<bool>(host::Ref(PyObject_CallMethod(atexit.get(), "register", "O", function.get())));
}

}  // namespace

bool initialise_module(PyObject* module) {
    g_module = module;
    return backends::load_all(module, host::console_note) && send_job::initialise() && register_exit_hook();
}

PyObject* module_object() { return g_module; }

host::Ref module_attr(const char* name) {
    if (g_module == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "screen_relay is not initialised");
        return {};
    }
    return host::Ref(PyObject_GetAttrString(g_module, name));
}

}  // namespace screen_relay
