// The screen-reader keeper: Spotify exposes its search page to UI Automation only while the
// system's screen-reader flag is on. The flag is switched on for a command and back off
// _SR_KEEPALIVE seconds after the last one ends (or at exit), and only if it was off.
#include "binding/controller.h"

namespace kiru {
namespace {

PyObject* module_object = nullptr;  // borrowed: the module lives as long as the process
PyObject* sr_state = nullptr;       // _sr_state
PyObject* sr_lock = nullptr;        // _sr_lock
PyObject* timer_type = nullptr;     // threading.Timer
PyObject* keepalive_fired = nullptr;

// The keep-alive timer whose restore may still run; 0 when a scope entry made every armed
// timer stale. A timer whose wait had already ended when a new scope took the lock would
// otherwise switch the flag off under that scope.
unsigned long long current_timer_id = 0;
unsigned long long last_timer_id = 0;

// Holds _sr_lock for a scope; a pending error survives the release.
class StateLock {
public:
    bool acquire() {
        host::Ref acquired(PyObject_CallMethod(sr_lock, "acquire", nullptr));
        held_ = static_cast<bool>(acquired);
        return held_;
    }
    ~StateLock() {
        if (!held_) return;
        host::Ref pending = host::fetch_error();
        host::Ref released(PyObject_CallMethod(sr_lock, "release", nullptr));
        if (!released) PyErr_WriteUnraisable(sr_lock);
        host::restore_error(std::move(pending));
    }

private:
    bool held_ = false;
};

bool state_is_true(const char* key, int& truth) {
    PyObject* value = PyDict_GetItemString(sr_state, key);  // borrowed
    truth = value ? PyObject_IsTrue(value) : 0;
    return truth >= 0;
}

bool set_state(const char* key, PyObject* value) { return PyDict_SetItemString(sr_state, key, value) == 0; }

// An ordinary error of a flag call is dropped; anything else passes on.
bool swallow_ordinary() {
    if (!host::error_is_ordinary()) return false;
    PyErr_Clear();
    return true;
}

bool switch_flag_on() {
    auto api = current_windows_api();
    if (!api) return true;  // no flag to switch on this platform
    std::uint32_t value = 0;
    int read = 0;
    if (!guarded_call([&] { read = api->system_parameters_info(platform::kSpiGetScreenReader, 0, &value, 0); }))
        return swallow_ordinary();
    if (read != 0 && !set_state("old", value != 0 ? Py_True : Py_False)) return false;
    if (!guarded_call([&] {
            api->system_parameters_info(platform::kSpiSetScreenReader, 1, nullptr, platform::kSpifSendChange);
        }))
        return swallow_ordinary();
    return set_state("on", Py_True);
}

bool restore() {
    StateLock lock;
    if (!lock.acquire()) return false;
    int on = 0;
    if (!state_is_true("on", on)) return false;
    if (!on) return true;
    if (!set_state("on", Py_False)) return false;
    if (PyDict_GetItemString(sr_state, "old") != Py_False) return true;
    auto api = current_windows_api();
    if (!api) return true;
    if (!guarded_call([&] {
            api->system_parameters_info(platform::kSpiSetScreenReader, 0, nullptr, platform::kSpifSendChange);
        }))
        return swallow_ordinary();
    return true;
}

PyObject* py_sr_restore(PyObject*, PyObject*) {
    if (!restore()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* py_keepalive_fired(PyObject*, PyObject* timer_id) {
    unsigned long long id = PyLong_AsUnsignedLongLong(timer_id);
    if (PyErr_Occurred()) return nullptr;
    StateLock lock;
    if (!lock.acquire()) return nullptr;
    if (id != current_timer_id) Py_RETURN_NONE;  // a new scope began after this timer was armed
    current_timer_id = 0;
    if (!restore()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* scope_enter(PyObject* self, PyObject*) {
    if (!screen_reader_enter()) return nullptr;
    Py_INCREF(self);
    return self;
}

PyObject* scope_exit(PyObject*, PyObject*) {
    if (!screen_reader_exit()) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef scope_methods[] = {
    {"__enter__", scope_enter, METH_NOARGS, "Switches the screen-reader flag on if the controller has not."},
    {"__exit__", scope_exit, METH_VARARGS,
     "Arms the keep-alive timer that switches the flag back off; never suppresses an error."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject scope_type = [] {
    // Value-initialised, then given the header that PyVarObject_HEAD_INIT would write.
    PyTypeObject type{};
    Py_SET_REFCNT(&type, 1);
    type.tp_name = "kiru_spotify._ScreenReader";
    type.tp_basicsize = sizeof(PyObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "The screen-reader scope of one command: `with _ScreenReader(): ...`.";
    type.tp_methods = scope_methods;
    type.tp_new = PyBaseObject_Type.tp_new;  // object.__new__, which refuses arguments
    return type;
}();

PyMethodDef restore_methods[] = {
    {"_sr_restore", py_sr_restore, METH_NOARGS,
     "_sr_restore()\n--\n\nSwitches the screen-reader flag back off if the controller switched it on and it "
     "was off before."},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef fired_method = {"keepalive_fired", py_keepalive_fired, METH_O, nullptr};

}  // namespace

bool screen_reader_enter() {
    StateLock lock;
    if (!lock.acquire()) return false;
    PyObject* timer = PyDict_GetItemString(sr_state, "timer");  // borrowed
    if (timer != nullptr && timer != Py_None) {
        host::Ref cancelled(PyObject_CallMethod(timer, "cancel", nullptr));
        if (!cancelled) return false;
    }
    current_timer_id = 0;
    int on = 0;
    if (!state_is_true("on", on)) return false;
    return on || switch_flag_on();
}

bool screen_reader_exit() {
    StateLock lock;
    if (!lock.acquire()) return false;
    // Read at each arming, as a number, so that a wrong setting fails here and not in the timer.
    host::Ref setting(PyObject_GetAttrString(module_object, "_SR_KEEPALIVE"));
    if (!setting) return false;
    double seconds = PyFloat_AsDouble(setting.get());
    if (seconds == -1.0 && PyErr_Occurred()) return false;
    host::Ref delay(PyFloat_FromDouble(seconds));
    if (!delay) return false;
    unsigned long long id = ++last_timer_id;
    host::Ref timer(PyObject_CallFunction(timer_type, "OO(K)", delay.get(), keepalive_fired, id));
    if (!timer || PyObject_SetAttrString(timer.get(), "daemon", Py_True) < 0) return false;
    if (!set_state("timer", timer.get())) return false;
    host::Ref started(PyObject_CallMethod(timer.get(), "start", nullptr));
    if (!started) return false;
    current_timer_id = id;
    return true;
}

bool add_screen_reader_bindings(PyObject* module) {
    module_object = module;
    host::Ref threading(PyImport_ImportModule("threading"));
    if (!threading) return false;
    timer_type = PyObject_GetAttrString(threading.get(), "Timer");
    sr_lock = PyObject_CallMethod(threading.get(), "RLock", nullptr);
    sr_state = Py_BuildValue("{s:O,s:O,s:O}", "old", Py_None, "timer", Py_None, "on", Py_False);
    keepalive_fired = PyCFunction_New(&fired_method, nullptr);
    if (!timer_type || !sr_lock || !sr_state || !keepalive_fired || PyType_Ready(&scope_type) < 0) return false;
    if (PyModule_AddFunctions(module, restore_methods) < 0) return false;
    host::Ref restore_function(PyObject_GetAttrString(module, "_sr_restore"));
    if (!restore_function) return false;
    if (PyModule_AddIntConstant(module, "SPI_GETSCREENREADER", platform::kSpiGetScreenReader) < 0 ||
        PyModule_AddIntConstant(module, "SPI_SETSCREENREADER", platform::kSpiSetScreenReader) < 0 ||
        PyModule_AddObjectRef(module, "_SR_KEEPALIVE", host::Ref(PyFloat_FromDouble(45.0)).get()) < 0 ||
        PyModule_AddObjectRef(module, "_sr_state", sr_state) < 0 ||
        PyModule_AddObjectRef(module, "_sr_lock", sr_lock) < 0 ||
        PyModule_AddObjectRef(module, "_ScreenReader", reinterpret_cast<PyObject*>(&scope_type)) < 0)
        return false;
    host::Ref atexit_register = host::import_attr("atexit", "register");
    return atexit_register && host::Ref(PyObject_CallOneArg(atexit_register.get(), restore_function.get()));
}

}  // namespace kiru
