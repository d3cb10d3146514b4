// The screen-reader keeper as the host sees it: _ScreenReader, _sr_state, _sr_lock,
// _sr_restore, _SR_KEEPALIVE and the exit hook. Its rules are in core/screen_reader_keeper.
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "core/screen_reader_keeper.h"

namespace kiru {
namespace {

// The keeper's host objects, made at import and kept for the life of the process: never
// released, since at C++ exit the interpreter has gone.
struct KeeperObjects {
    py::handle module;  // borrowed: the module lives as long as the process
    py::dict state;     // _sr_state
    py::object lock;    // _sr_lock
    py::object timer_type;
    py::object keepalive_fired;
};

KeeperObjects* g_objects = nullptr;

py::dict& state() { return g_objects->state; }

// Holds _sr_lock for a scope; a pending error survives the release. The wait for the lock
// is a raw call in host::into_host: a thread that the exit ends there is parked, with no
// pybind11 object of its own to release.
class StateLock {
public:
    StateLock() {
        host::Ref taken(
            host::into_host([] { return PyObject_CallMethod(g_objects->lock.ptr(), "acquire", nullptr); }));
        if (!taken) throw py::error_already_set();
    }
    ~StateLock() {
        host::Ref pending = host::fetch_error();
        try {
            g_objects->lock.attr("release")();
        } catch (py::error_already_set& error) {
            error.discard_as_unraisable(g_objects->lock);
        }
        host::restore_error(std::move(pending));
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

// Whether _sr_state holds `key`; a host's key whose comparison raises fails the look-up. Said
// here rather than left to dict::contains, which before pybind11 2.10 answered false with
// that error still pending.
bool state_has(const char* key) {
    int found = PyDict_Contains(state().ptr(), py::str(key).ptr());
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
            py::object timer = g_objects->timer_type(seconds, g_objects->keepalive_fired, py::make_tuple(id));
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
    bool done = false;
    return host::guarded_host_call([&] {
               StateLock lock;
               done = host::guarded(operation);
           }) &&
           done;
}

// The keep-alive timer's callback, on the timer's thread: restores only when the timer is
// still the current one.
void keepalive_fired(const py::object& timer_id) {
    const unsigned long long id = PyLong_AsUnsignedLongLong(timer_id.ptr());
    if (PyErr_Occurred()) throw py::error_already_set();
    if (!locked([id] { g_keeper.timer_fired(id, current_windows_api().get()); })) throw py::error_already_set();
}

// The entry points the host calls by name take their arguments as the interpreter does, for
// its own argument-error texts ("_sr_restore() takes no arguments (1 given)").
PyObject* py_sr_restore(PyObject*, PyObject*) {
    if (!locked([] { g_keeper.restore(current_windows_api().get()); })) return nullptr;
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

PyType_Slot g_scope_slots[] = {
    {Py_tp_doc, const_cast<char*>("The screen-reader scope of one command: `with _ScreenReader(): ...`.")},
    {Py_tp_methods, g_scope_methods},
    {0, nullptr},
};

// A plain class as the host's `class _ScreenReader:` with no attributes of its own would be,
// but immutable and final like the interpreter's built-in types; object.__new__ refuses
// arguments.
PyType_Spec g_scope_spec = {
    "kiru_spotify._ScreenReader", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, g_scope_slots,
};

PyMethodDef g_restore_methods[] = {
    {"_sr_restore", py_sr_restore, METH_NOARGS,
     "_sr_restore()\n--\n\nSwitches the screen-reader flag back off if the controller switched it on and it "
     "was off before."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool screen_reader_enter() {
    return locked([] { g_keeper.enter(current_windows_api().get()); });
}

bool screen_reader_exit() {
    bool done = false;
    return host::guarded_host_call([&] {
               StateLock lock;
               // Read at each arming, as a number, so that a wrong setting fails here and not in the timer.
               py::object setting = g_objects->module.attr("_SR_KEEPALIVE");
               const double seconds = PyFloat_AsDouble(setting.ptr());
               if (seconds == -1.0 && PyErr_Occurred()) throw py::error_already_set();
               done = host::guarded([seconds] { g_keeper.leave(seconds); });
           }) &&
           done;
}

bool add_screen_reader_bindings(PyObject* module) {
    // At import: any failure, a host error or not, fails the import and leaves no C++
    // exception to cross into the interpreter.
    return host::guarded_host_call([&] {
        py::module_ threading = py::module_::import("threading");
        g_objects = new KeeperObjects{
            module,
            py::dict(py::arg("old") = py::none(), py::arg("timer") = py::none(), py::arg("on") = false),
            threading.attr("RLock")(),
            threading.attr("Timer"),
            py::cpp_function(keepalive_fired, py::name("keepalive_fired")),
        };
        py::object scope_type = owned(host::Ref(PyType_FromSpec(&g_scope_spec)));
        if (PyModule_AddFunctions(module, g_restore_methods) < 0) throw py::error_already_set();
        py::module_ host_module = py::reinterpret_borrow<py::module_>(module);
        host_module.attr("SPI_GETSCREENREADER") = platform::kSpiGetScreenReader;
        host_module.attr("SPI_SETSCREENREADER") = platform::kSpiSetScreenReader;
        host_module.attr("_SR_KEEPALIVE") = screen_reader::kKeepAliveSeconds;
        host_module.attr("_sr_state") = g_objects->state;
        host_module.attr("_sr_lock") = g_objects->lock;
        host_module.attr("_ScreenReader") = scope_type;
        py::module_::import("atexit").attr("register")(host_module.attr("_sr_restore"));
    });
}

}  // namespace kiru
