#include "binding/startup.h"

#include <QApplication>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "binding/qt_bridge.h"
#include "core/application.h"
#include "core/bring_to_front.h"
#include "core/palette.h"
#include "core/texts.h"
#include "host/host.h"

namespace olen::binding {
namespace {

using host::Ref;

// obj.name(*args) with every argument passed as one positional argument.
template <typename... Args>
Ref call_method(PyObject* obj, const char* name, Args... args) {
    Ref method(PyObject_GetAttrString(obj, name));
    if (!method) return {};
    PyObject* argv[] = {nullptr, args...};
    return Ref(
        PyObject_Vectorcall(method.get(), argv + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// str's own method, so that a str subclass is read as the text it holds.
template <typename... Args>
Ref str_method(const char* name, PyObject* self, Args... args) {
    return call_method(reinterpret_cast<PyObject*>(&PyUnicode_Type), name, self, args...);
}

bool print(std::string_view line) { return host::print_line(line); }

// Prints tag_line followed by the pending error's text and clears the error.
bool print_error(std::string_view tag_line) {
    Ref exc = host::fetch_error();
    return print(text::tagged(tag_line, host::exception_text(exc.get())));
}

// `from package_module import names`, and from top_module only after an import error.
bool import_host_names(const char* package_module, const char* top_module,
                       std::initializer_list<const char*> names, std::vector<Ref>& out) {
    for (const char* module : {package_module, top_module}) {
        out.clear();
        for (const char* name : names) {
            Ref attr = host::import_attr(module, name);
            if (!attr) break;
            out.push_back(attr);
        }
        if (out.size() == names.size()) return true;
        if (module == top_module || !host::error_is(PyExc_ImportError)) return false;
        PyErr_Clear();
    }
    return false;
}

// sys.exit(status): false with the interpreter's exit request (or another error) set.
bool exit_process(PyObject* status) {
    Ref exit = host::import_attr("sys", "exit");
    return exit && Ref(PyObject_CallOneArg(exit.get(), status));
}

// The text under `key`, or "" when it is absent or not text.
Ref text_of(PyObject* user, const char* key) {
    Ref key_str(PyUnicode_FromString(key));
    if (!key_str) return {};
    PyObject* value = PyDict_GetItemWithError(user, key_str.get());  // borrowed
    if (value == nullptr && PyErr_Occurred()) return {};
    if (value == nullptr || !PyUnicode_Check(value)) return Ref(PyUnicode_FromString(""));
    return Ref::borrow(value);
}

// The user's name for the title: the trimmed display name, else the trimmed part of the
// e-mail address before its first "@", with the first character upper-cased by the host's
// full case mapping (which may give several characters).
Ref display_name(PyObject* user) {
    Ref display = text_of(user, "displayName");
    if (!display) return {};
    Ref name = str_method("strip", display.get());
    if (!name) return {};
    if (PyUnicode_GET_LENGTH(name.get()) == 0) {
        Ref email = text_of(user, "email");
        if (!email) return {};
        Ref at(PyUnicode_FromString("@"));
        if (!at) return {};
        Py_ssize_t length = PyUnicode_GET_LENGTH(email.get());
        Py_ssize_t found = PyUnicode_Find(email.get(), at.get(), 0, length, 1);
        if (found == -2) return {};
        Ref local(PyUnicode_Substring(email.get(), 0, found < 0 ? length : found));
        if (!local) return {};
        name = str_method("strip", local.get());
        if (!name) return {};
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(name.get());
    if (length == 0) return name;
    Ref first(PyUnicode_Substring(name.get(), 0, 1));
    Ref rest(PyUnicode_Substring(name.get(), 1, length));
    if (!first || !rest) return {};
    Ref upper = str_method("upper", first.get());
    if (!upper) return {};
    return Ref(PyUnicode_Concat(upper.get(), rest.get()));
}

PyObject* safe_save_impl(PyObject* session, PyObject* role, PyObject* message) {
    int truth = PyObject_IsTrue(session);
    if (truth > 0 && !call_method(session, "save_message", role, message)) truth = -1;
    if (truth < 0) {
        if (!host::error_is_ordinary()) return nullptr;
        // A console that cannot be written loses the line as the store lost the message; the
        // host's signal delivery, which calls this for every chat message, must not see it.
        if (!print_error(text::kSaveError)) {
            if (!host::error_is_ordinary()) return nullptr;
            PyErr_Clear();
        }
    }
    Py_RETURN_NONE;
}

// The worker's message handlers: self is (session, role), the argument the message text.
PyObject* save_message_handler(PyObject* self, PyObject* message) {
    return safe_save_impl(PyTuple_GET_ITEM(self, 0), PyTuple_GET_ITEM(self, 1), message);
}

PyMethodDef g_save_message_def = {"_save_message", save_message_handler, METH_O, nullptr};

bool connect_message_saving(PyObject* window, PyObject* session) {
    Ref worker(PyObject_GetAttrString(window, "_worker"));
    if (!worker) return false;
    const struct {
        const char* signal;
        const char* role;
    } routes[] = {{"sig_user_msg", "user"}, {"sig_VORNA_msg", "model"}};
    for (const auto& route : routes) {
        Ref signal(PyObject_GetAttrString(worker.get(), route.signal));
        if (!signal) return false;
        Ref state(Py_BuildValue("(Os)", session, route.role));
        if (!state) return false;
        Ref handler(PyCFunction_New(&g_save_message_def, state.get()));
        if (!handler || !call_method(signal.get(), "connect", handler.get())) return false;
    }
    return true;
}

bool bring_window_to_front(PyObject* window) {
    Ref id = call_method(window, "winId");
    Ref number = id ? Ref(PyNumber_Long(id.get())) : Ref();
    if (!number) return false;
    const auto handle = static_cast<std::uintptr_t>(PyLong_AsUnsignedLongLongMask(number.get()));
    if (PyErr_Occurred()) return false;
    bring_to_front(handle);
    return true;
}

PyObject* launch_main_impl(PyObject* app, PyObject* user, PyObject* session) {
    if (!host::require_exact(user, &PyDict_Type, "_launch_main", "user")) return nullptr;
    QApplication* qt_app = application_of(app, "_launch_main");
    if (qt_app == nullptr) return nullptr;

    Ref window_class = host::import_attr("olen", "VORNAWindow");
    if (!window_class) {
        if (!host::error_is(PyExc_ImportError)) return nullptr;
        PyErr_Clear();
        if (!print(text::kMainWindowNotFound)) return nullptr;
        request_quit(*qt_app);
        Py_RETURN_NONE;
    }
    if (!print(text::kMainWindowFound)) return nullptr;

    Ref name = display_name(user);
    std::string name_utf8;
    if (!name || !host::utf8_of(name.get(), name_utf8)) return nullptr;

    Ref window(PyObject_CallNoArgs(window_class.get()));
    if (!window) return nullptr;
    Ref title = host::str_from(text::window_title(name_utf8));
    if (!title || !call_method(window.get(), "setWindowTitle", title.get())) return nullptr;

    const int save_messages = PyObject_IsTrue(session);
    if (save_messages < 0) return nullptr;
    if (save_messages && !connect_message_saving(window.get(), session)) {
        if (!host::error_is_ordinary() || !print_error(text::kWorkerSignalsError)) return nullptr;
    }

    set_quit_on_last_window_closed(*qt_app, true);
    for (const char* step : {"show", "raise_", "activateWindow"}) {
        if (!call_method(window.get(), step)) return nullptr;
    }
    // Optional: a window that cannot be brought forward is still open and usable.
    if (can_bring_to_front() && !bring_window_to_front(window.get())) PyErr_Clear();

    if (!print(text::window_launched(name_utf8))) return nullptr;
    Py_RETURN_NONE;
}

// The login handler: self is (app, session, login window), the argument the user record.
PyObject* logged_in_handler(PyObject* self, PyObject* user) {
    PyObject* app = PyTuple_GET_ITEM(self, 0);
    PyObject* session = PyTuple_GET_ITEM(self, 1);
    PyObject* login_window = PyTuple_GET_ITEM(self, 2);

    Ref client = call_method(login_window, "get_firebase");
    if (!client || !call_method(session, "set", user, client.get())) {
        if (!host::error_is_ordinary() || !print_error(text::kSessionError)) return nullptr;
    }
    // Optional: a login window that stays visible does not stop the main window.
    if (!call_method(login_window, "hide")) PyErr_Clear();
    return launch_main_impl(app, user, session);
}

PyMethodDef g_logged_in_def = {"_on_logged_in", logged_in_handler, METH_O, nullptr};

// The login window, created, wired to the login handler and shown. Leaves login_window and
// session set as far as it got.
bool show_login_window(PyObject* app, Ref& session, Ref& login_window) {
    std::vector<Ref> names;
    if (!import_host_names("olen_modules.olen_login", "olen_login", {"LoginWindow", "Session"}, names)) {
        return false;
    }
    session = names[1];
    login_window = Ref(PyObject_CallNoArgs(names[0].get()));
    if (!login_window) return false;
    Ref signal(PyObject_GetAttrString(login_window.get(), "sig_logged_in"));
    if (!signal) return false;
    Ref state(PyTuple_Pack(3, app, session.get(), login_window.get()));
    if (!state) return false;
    Ref handler(PyCFunction_New(&g_logged_in_def, state.get()));
    if (!handler || !call_method(signal.get(), "connect", handler.get())) return false;
    return static_cast<bool>(call_method(login_window.get(), "show"));
}

// Runs the face check; true when it passed, false when it did not or had an error, and
// null with an error set for what the start-up does not handle.
Ref run_face_check() {
    if (!print(text::kRunningFaceAuth)) return {};
    std::vector<Ref> names;
    Ref result;
    if (import_host_names("olen_modules.face_auth", "face_auth", {"run_face_auth"}, names)) {
        result = Ref(PyObject_CallNoArgs(names[0].get()));
        if (result) return result;
    }
    if (host::error_is(PyExc_ImportError)) {
        PyErr_Clear();
        if (!print(text::kFaceAuthNotFound)) return {};
        return Ref::borrow(Py_True);
    }
    if (!host::error_is_ordinary() || !print_error(text::kFaceAuthError)) return {};
    return Ref::borrow(Py_False);
}

// A second application object would be made beside the host's and destroyed with it at
// exit, which ends the process; main owns the one application or does nothing.
bool refuse_existing_application() {
    Ref instance = call_method(pyqt().application, "instance");
    if (!instance) return false;
    if (instance.get() == Py_None) return true;
    Ref name = call_method(instance.get(), "applicationName");
    if (!name) return false;
    PyErr_Format(PyExc_RuntimeError,
                 "main() creates the Qt application itself, but the host already created one: %.100s %R",
                 Py_TYPE(instance.get())->tp_name, name.get());
    return false;
}

}  // namespace

PyObject* main(PyObject*, PyObject*) {
    if (!refuse_existing_application()) return nullptr;
    set_high_dpi_attributes();

    PyObject* argv = PySys_GetObject("argv");  // borrowed
    if (argv == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.argv");
        return nullptr;
    }
    Ref app(PyObject_CallOneArg(pyqt().application, argv));
    if (!app) return nullptr;
    QApplication* qt_app = application_of(app.get(), "main");
    if (qt_app == nullptr) return nullptr;
    prepare_application(*qt_app);
    apply_dark_palette(*qt_app);

    Ref face_ok = run_face_check();
    if (!face_ok) return nullptr;
    const int passed = PyObject_IsTrue(face_ok.get());
    if (passed < 0) return nullptr;
    if (!passed) {
        {
            // The box runs its own event loop; host code (timers, threads) runs meanwhile.
            host::GilRelease unlocked;
            show_access_denied();
        }
        Ref denied(PyLong_FromLong(1));
        if (!denied || !exit_process(denied.get())) return nullptr;
        Py_RETURN_NONE;
    }
    if (!print(text::kFaceAuthPassed)) return nullptr;
    set_quit_on_last_window_closed(*qt_app, false);

    // Kept until main ends: the login handler works on them after every login.
    Ref session;
    Ref login_window;
    if (!show_login_window(app.get(), session, login_window)) {
        if (!host::error_is(PyExc_ImportError)) return nullptr;
        PyErr_Clear();
        if (!print(text::kLoginNotFound)) return nullptr;
        Ref no_user(PyDict_New());
        if (!no_user || !Ref(launch_main_impl(app.get(), no_user.get(), Py_None))) return nullptr;
    }

    Ref status = call_method(app.get(), "exec_");
    if (!status || !exit_process(status.get())) return nullptr;
    Py_RETURN_NONE;
}

PyObject* apply_palette(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"app", nullptr};
    PyObject* app = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_apply_palette", const_cast<char**>(keywords), &app)) {
        return nullptr;
    }
    QApplication* qt_app = application_of(app, "_apply_palette");
    if (qt_app == nullptr) return nullptr;
    apply_dark_palette(*qt_app);
    Py_RETURN_NONE;
}

PyObject* launch_main(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"app", "user", "LogS", nullptr};
    PyObject *app = nullptr, *user = nullptr, *session = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:_launch_main", const_cast<char**>(keywords), &app, &user,
                                     &session)) {
        return nullptr;
    }
    return launch_main_impl(app, user, session);
}

PyObject* safe_save(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"LogS", "role", "text", nullptr};
    PyObject *session = nullptr, *role = nullptr, *message = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:_safe_save", const_cast<char**>(keywords), &session, &role,
                                     &message)) {
        return nullptr;
    }
    return safe_save_impl(session, role, message);
}

}  // namespace olen::binding
