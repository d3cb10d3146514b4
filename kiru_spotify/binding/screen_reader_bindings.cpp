// The screen-reader keeper as the host sees it: _ScreenReader, _sr_state, _sr_lock,
// _sr_restore, _SR_KEEPALIVE and the exit hook. Its rules are in core/screen_reader_keeper.
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "core/screen_reader_keeper.h"

namespace kiru {
namespace {

PyObject* g_module = nullptr;      // borrowed: the module lives as long as the process
PyObject* g_sr_state = nullptr;    // _sr_state
PyObject* g_sr_lock = nullptr;     // _sr_lock
PyObject* g_timer_type = nullptr;  // threading.Timer
PyObject* g_keepalive_fired = nullptr;

// Holds _sr_lock for a scope; a pending error survives the release.
class StateLock {
public:
    bool acquire() {
        host::Ref acquired(PyObject_CallMethod(g_sr_lock, "acquire", nullptr));
        held_ = static_cast<bool>(acquired);
        return held_;
    }
    ~StateLock() {
        if (!held_) return;
        host::Ref pending = host::fetch_error();
        host::Ref released(PyObject_CallMethod(g_sr_lock, "release", nullptr));
        if (!released) PyErr_WriteUnraisable(g_sr_lock);
        host::restore_error(std::move(pending));
    }

private:
    bool held_ = false;
};

py::dict state() { return py::reinterpret_borrow<py::dict>(g_sr_state); }

// Whether _sr_state holds `key`; a host's key whose comparison raises fails the look-up. Said
// here rather than left to dict::contains, which before pybind11 2.10 answered false with
// that error still pending.
bool state_has(const char* key) {
    int found = PyDict_Contains(g_sr_state, py::str(key).ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// The keeper's state is the host-visible _sr_state, which the host may change between
// operations; a key it removed reads as not set.
class HostKeeperState final : public screen_reader::KeeperState {
public:
    bool on() override {
        return host_call([] { return state_has("on") && py::bool_(state()["on"]); });
    }
    void set_on(bool on) override {
        host_call([on] { state()["on"] = py::bool_(on); });
    }
    bool was_off() override {
        return host_call([] { return state_has("old") && py::object(state()["old"]).is(py::bool_(false)); });
    }
    void record_previous(bool flag_was_on) override {
        host_call([flag_was_on] { state()["old"] = py::bool_(flag_was_on); });
    }
};

// threading.Timer, kept in _sr_state["timer"] where the host may cancel or inspect it.
class HostKeepAliveTimer final : public screen_reader::KeepAliveTimer {
public:
    void arm(double seconds, screen_reader::TimerId id) override {
        host_call([&] {
            py::object timer = py::reinterpret_borrow<py::object>(g_timer_type)(
                seconds, py::handle(g_keepalive_fired), py::make_tuple(id));
            timer.attr("daemon") = true;
            state()["timer"] = timer;
            timer.attr("start")();
        });
    }
    void cancel() override {
        host_call([] {
            if (!state_has("timer")) return;
            py::object timer = state()["timer"];
            if (!timer.is_none()) timer.attr("cancel")();
        });
    }
};

HostKeeperState g_keeper_state;
HostKeepAliveTimer g_keepalive_timer;
screen_reader::Keeper g_keeper(g_keeper_state, g_keepalive_timer);

// Runs one keeper operation under _sr_lock. False with an error set.
template <typename Operation>
bool locked(Operation&& operation) {
    StateLock lock;
    if (!lock.acquire()) return false;
    return guarded_call(operation);
}

bool restore() {
    return locked([] { g_keeper.restore(current_windows_api().get()); });
}

PyObject* py_sr_restore(PyObject*, PyObject*) {
    if (!restore()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* py_keepalive_fired(PyObject*, PyObject* timer_id) {
    unsigned long long id = PyLong_AsUnsignedLongLong(timer_id);
    if (PyErr_Occurred()) return nullptr;
    if (!locked([id] { g_keeper.timer_fired(id, current_windows_api().get()); })) return nullptr;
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

PyMethodDef g_scope_methods[] = {
    {"__enter__", scope_enter, METH_NOARGS, "Switches the screen-reader flag on if the controller has not."},
    {"__exit__", scope_exit, METH_VARARGS,
     "Arms the keep-alive timer that switches the flag back off; never suppresses an error."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_scope_type = [] {
    // Value-initialised, then given the header that PyVarObject_HEAD_INIT would write.
    PyTypeObject type{};
    Py_SET_REFCNT(&type, 1);
    type.tp_name = "kiru_spotify._ScreenReader";
    type.tp_basicsize = sizeof(PyObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "The screen-reader scope of one command: `with _ScreenReader(): ...`.";
    type.tp_methods = g_scope_methods;
    type.tp_new = PyBaseObject_Type.tp_new;  // object.__new__, which refuses arguments
    return type;
}();

PyMethodDef g_restore_methods[] = {
    {"_sr_restore", py_sr_restore, METH_NOARGS,
     "_sr_restore()\n--\n\nSwitches the screen-reader flag back off if the controller switched it on and it "
     "was off before."},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_fired_method = {"keepalive_fired", py_keepalive_fired, METH_O, nullptr};

}  // namespace

bool screen_reader_enter() {
    return locked([] { g_keeper.enter(current_windows_api().get()); });
}

bool screen_reader_exit() {
    StateLock lock;
    if (!lock.acquire()) return false;
    // Read at each arming, as a number, so that a wrong setting fails here and not in the timer.
    host::Ref setting(PyObject_GetAttrString(g_module, "_SR_KEEPALIVE"));
    if (!setting) return false;
    double seconds = PyFloat_AsDouble(setting.get());
    if (seconds == -1.0 && PyErr_Occurred()) return false;
    return guarded_call([seconds] { g_keeper.leave(seconds); });
}

bool add_screen_reader_bindings(PyObject* module) {
    g_module = module;
    host::Ref threading(PyImport_ImportModule("threading"));
    if (!threading) return false;
    g_timer_type = PyObject_GetAttrString(threading.get(), "Timer");
    g_sr_lock = PyObject_CallMethod(threading.get(), "RLock", nullptr);
    g_sr_state = Py_BuildValue("{s:O,s:O,s:O}", "old", Py_None, "timer", Py_None, "on", Py_False);
    g_keepalive_fired = PyCFunction_New(&g_fired_method, nullptr);
    if (!g_timer_type || !g_sr_lock || !g_sr_state || !g_keepalive_fired || PyType_Ready(&g_scope_type) < 0)
        return false;
    if (PyModule_AddFunctions(module, g_restore_methods) < 0) return false;
    host::Ref restore_function(PyObject_GetAttrString(module, "_sr_restore"));
    if (!restore_function) return false;
    if (PyModule_AddIntConstant(module, "SPI_GETSCREENREADER", platform::kSpiGetScreenReader) < 0 ||
        PyModule_AddIntConstant(module, "SPI_SETSCREENREADER", platform::kSpiSetScreenReader) < 0 ||
        PyModule_AddObjectRef(module, "_SR_KEEPALIVE",
                              host::Ref(PyFloat_FromDouble(screen_reader::kKeepAliveSeconds)).get()) < 0 ||
        PyModule_AddObjectRef(module, "_sr_state", g_sr_state) < 0 ||
        PyModule_AddObjectRef(module, "_sr_lock", g_sr_lock) < 0 ||
        PyModule_AddObjectRef(module, "_ScreenReader", reinterpret_cast<PyObject*>(&g_scope_type)) < 0)
        return false;
    host::Ref atexit_register = host::import_attr("atexit", "register");
    return atexit_register && host::Ref(PyObject_CallOneArg(atexit_register.get(), restore_function.get()));
}

}  // namespace kiru
