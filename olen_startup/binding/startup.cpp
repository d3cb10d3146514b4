// The host's side of the start-up sequence (core/startup_sequence): the host components
// imported by name, the PyQt5 application, the console, and the errors carried through the
// core and put back unchanged.
#include "binding/startup.h"

#include <QApplication>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binding/qt_bridge.h"
#include "core/application.h"
#include "core/bring_to_front.h"
#include "core/palette.h"
#include "core/startup_sequence.h"
#include "host/pybind.h"

namespace olen::binding {
namespace {

namespace py = pybind11;
using host::host_call;
using host::str_of;
using host::throw_pending;
using host::utf8_of;
using startup::MessageRole;
using startup::Source;
using startup::WindowStep;

// Runs a step of the core for the host: null with the host's error set when it failed.
template <typename Work>
PyObject* run_for_host(Work&& work) {
    if (!host::guarded_host_call(std::forward<Work>(work))) return nullptr;
    Py_RETURN_NONE;
}

// A callable the host's signals call: a failure is raised into the signal delivery.
template <typename Work>
void run_in_handler(Work&& work) {
    if (!run_for_host(std::forward<Work>(work))) throw py::error_already_set();
}

void print(const std::string& line) { host::console_line(line); }

py::object import_name(const char* module, const char* name) {
    host::Ref attr = host::import_attr(module, name);
    if (!attr) throw_pending();
    return py::reinterpret_steal<py::object>(attr.release());
}

QApplication& qt_application(const py::object& app, const char* function) {
    QApplication* qt_app = application_of(app.ptr(), function);
    if (qt_app == nullptr) throw_pending();
    return *qt_app;
}

// Saving one chat message through the session object (_safe_save and the worker's signals).
class HostMessageStore final : public startup::MessageStore {
public:
    HostMessageStore(py::handle session, py::handle role, py::handle message)
        : session_(session), role_(role), message_(message) {}

    // Raw calls holding host::Refs: the saving runs on whatever thread delivers the host's
    // signal, and a daemon thread that the exit ends inside save_message unwinds through
    // here, where a pybind11 object would be released into the finalising interpreter.
    bool session_is_true() override {
        const int truth = PyObject_IsTrue(session_.ptr());
        if (truth < 0) throw_pending();
        return truth != 0;
    }
    void save_message() override {
        host::Ref saved(PyObject_CallMethod(session_.ptr(), "save_message", "OO", role_.ptr(), message_.ptr()));
        if (!saved) throw_pending();
    }
    void print_line(const std::string& line) override { print(line); }

private:
    py::handle session_, role_, message_;
};

// The handler of one worker signal: saves each message under `role`.
py::cpp_function message_saver(py::object session, const char* role) {
    return py::cpp_function(
        [session = std::move(session), role = py::str(role)](py::object message) {
            run_in_handler([&] {
                HostMessageStore store(session, role, message);
                startup::save_message(store);
            });
        },
        py::name("_save_message"));
}

// The main window for one user record (exactly a dict) and session object.
class HostMainWindow final : public startup::MainWindowSteps {
public:
    HostMainWindow(py::object app, QApplication& qt_app, py::dict user, py::object session)
        : app_(std::move(app)), qt_app_(qt_app), user_(std::move(user)), session_(std::move(session)) {}

    // str's own methods on a new str: a str subclass in the record is read as the text it holds.
    std::string strip(std::string_view text) override {
        return host_call([&] { return utf8_of(str_of(text).attr("strip")()); });
    }
    std::string upper(std::string_view character) override {
        return host_call([&] { return utf8_of(str_of(character).attr("upper")()); });
    }
    void print_line(const std::string& line) override { print(line); }
    void import_main_window() override { window_class_ = import_name("olen", "VORNAWindow"); }
    std::optional<std::string> user_text(std::string_view key) override {
        return host_call([&]() -> std::optional<std::string> {
            PyObject* value = PyDict_GetItemWithError(user_.ptr(), str_of(key).ptr());  // borrowed
            if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
            if (value == nullptr || !PyUnicode_Check(value)) return std::nullopt;
            return utf8_of(value);
        });
    }
    void create_main_window() override {
        host_call([&] { window_ = window_class_(); });
    }
    void set_window_title(const std::string& title) override {
        host_call([&] { window_.attr("setWindowTitle")(str_of(title)); });
    }
    bool session_is_true() override {
        return host_call([&] { return static_cast<bool>(py::bool_(session_)); });
    }
    void read_worker() override {
        host_call([&] { worker_ = window_.attr("_worker"); });
    }
    void connect_message_saving(MessageRole role) override {
        const bool user = role == MessageRole::User;
        host_call([&] {
            py::object signal = worker_.attr(user ? "sig_user_msg" : "sig_VORNA_msg");
            signal.attr("connect")(message_saver(session_, user ? "user" : "model"));
        });
    }
    void set_quit_on_last_window_closed(bool quit) override {
        olen::set_quit_on_last_window_closed(qt_app_, quit);
    }
    void window_step(WindowStep step) override {
        const char* method = step == WindowStep::Show    ? "show"
                             : step == WindowStep::Raise ? "raise_"
                                                         : "activateWindow";
        host_call([&] { window_.attr(method)(); });
    }
    bool can_bring_to_front() override { return olen::can_bring_to_front(); }
    void bring_to_front() override {
        // The handle is winId()'s integer value, as the host's int() reads it.
        const auto handle = host_call([&] {
            py::int_ number(window_.attr("winId")());
            const auto value = PyLong_AsUnsignedLongLongMask(number.ptr());
            if (PyErr_Occurred()) throw py::error_already_set();
            return static_cast<std::uintptr_t>(value);
        });
        olen::bring_to_front(handle);
    }
    void quit_application() override { request_quit(qt_app_); }

private:
    py::object app_;  // keeps the application's wrapper alive while the window opens
    QApplication& qt_app_;
    py::dict user_;
    py::object session_;
    py::object window_class_, window_, worker_;
};

// The record as _launch_main takes it: exactly a dict, and the application a QApplication.
std::unique_ptr<HostMainWindow> main_window_host(py::object app, py::handle user, py::object session) {
    if (!host::require_exact(user.ptr(), &PyDict_Type, "_launch_main", "user")) throw_pending();
    QApplication& qt_app = qt_application(app, "_launch_main");
    return std::make_unique<HostMainWindow>(std::move(app), qt_app, py::reinterpret_borrow<py::dict>(user),
                                            std::move(session));
}

// One login: the record from sig_logged_in, the application, session and login window of main.
class HostLogin final : public startup::LoginSteps {
public:
    HostLogin(const py::object& app, const py::object& session, const py::object& login_window, py::object user)
        : app_(app), session_(session), login_window_(login_window), user_(std::move(user)) {}

    void print_line(const std::string& line) override { print(line); }
    void start_session() override {
        host_call([&] { session_.attr("set")(user_, login_window_.attr("get_firebase")()); });
    }
    void hide_login_window() override {
        host_call([&] { login_window_.attr("hide")(); });
    }
    std::unique_ptr<startup::MainWindowSteps> main_window() override {
        return main_window_host(app_, user_, session_);
    }

private:
    const py::object& app_;
    const py::object& session_;
    const py::object& login_window_;
    py::object user_;
};

// The handler of sig_logged_in, holding what main holds for it.
py::cpp_function login_handler(py::object app, py::object session, py::object login_window) {
    return py::cpp_function(
        [app = std::move(app), session = std::move(session),
         login_window = std::move(login_window)](py::object user) {
            run_in_handler([&] {
                HostLogin login(app, session, login_window, std::move(user));
                startup::on_logged_in(login);
            });
        },
        py::name("_on_logged_in"));
}

class HostStartup final : public startup::StartupSteps {
public:
    void print_line(const std::string& line) override { print(line); }

    void refuse_existing_application() override {
        host_call([&] {
            py::object instance = py::reinterpret_borrow<py::object>(pyqt().application).attr("instance")();
            if (instance.is_none()) return;
            py::object name = instance.attr("applicationName")();
            PyErr_Format(PyExc_RuntimeError,
                         "main() creates the Qt application itself, but the host already created one: %.100s %R",
                         Py_TYPE(instance.ptr())->tp_name, name.ptr());
            throw py::error_already_set();
        });
    }
    void set_high_dpi_attributes() override { olen::set_high_dpi_attributes(); }
    void create_application() override {
        host_call([&] {
            PyObject* argv = PySys_GetObject("argv");  // borrowed
            if (argv == nullptr) {
                PyErr_SetString(PyExc_RuntimeError, "lost sys.argv");
                throw py::error_already_set();
            }
            app_ = py::reinterpret_borrow<py::object>(pyqt().application)(py::handle(argv));
        });
        qt_app_ = &qt_application(app_, "main");
    }
    void set_application_name(const std::string& name) override {
        qt_app_->setApplicationName(QString::fromStdString(name));
    }
    void set_quit_on_last_window_closed(bool quit) override {
        olen::set_quit_on_last_window_closed(*qt_app_, quit);
    }
    void apply_palette() override { apply_dark_palette(*qt_app_); }

    void import_face_check(Source source) override {
        face_check_ =
            import_name(source == Source::Package ? "olen_modules.face_auth" : "face_auth", "run_face_auth");
    }
    void run_face_check() override {
        host_call([&] { face_answer_ = face_check_(); });
    }
    bool face_check_answer() override {
        return host_call([&] { return static_cast<bool>(py::bool_(face_answer_)); });
    }
    void show_access_denied() override {
        // The box runs its own event loop; host code (timers, threads) runs meanwhile.
        host::GilRelease unlocked;
        olen::show_access_denied();
    }

    void import_login(Source source) override {
        const char* module = source == Source::Package ? "olen_modules.olen_login" : "olen_login";
        py::object login_class = import_name(module, "LoginWindow");
        py::object session = import_name(module, "Session");
        login_class_ = std::move(login_class);
        session_ = std::move(session);
    }
    void create_login_window() override {
        host_call([&] { login_window_ = login_class_(); });
    }
    void connect_logged_in() override {
        host_call([&] {
            py::object signal = login_window_.attr("sig_logged_in");
            signal.attr("connect")(login_handler(app_, session_, login_window_));
        });
    }
    void show_login_window() override {
        host_call([&] { login_window_.attr("show")(); });
    }
    std::unique_ptr<startup::MainWindowSteps> main_window_without_login() override {
        return host_call([&] { return main_window_host(app_, py::dict(), py::none()); });
    }

    int run_event_loop() override {
        return host_call([&] { return app_.attr("exec_")().cast<int>(); });
    }
    void exit(int status) override {
        host_call([&] { import_name("sys", "exit")(status); });
    }

private:
    // Kept until main ends: the login handler works on them after every login.
    py::object app_, session_ = py::none(), login_window_;
    QApplication* qt_app_ = nullptr;
    py::object face_check_, face_answer_, login_class_;
};

}  // namespace

// Raw entry points, for the interpreter's own argument-error texts ("olen_startup.main() takes no
// arguments (1 given)", "_launch_main() missing required argument 'LogS' (pos 3)"), which
// pybind11's overload errors would replace.
PyObject* main(PyObject*, PyObject*) {
    return run_for_host([] {
        HostStartup host;
        startup::run(host);
    });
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
    return run_for_host([&] {
        auto host = main_window_host(py::reinterpret_borrow<py::object>(app), user,
                                     py::reinterpret_borrow<py::object>(session));
        startup::launch_main(*host);
    });
}

PyObject* safe_save(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"LogS", "role", "text", nullptr};
    PyObject *session = nullptr, *role = nullptr, *message = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:_safe_save", const_cast<char**>(keywords), &session, &role,
                                     &message)) {
        return nullptr;
    }
    return run_for_host([&] {
        HostMessageStore store(session, role, message);
        startup::save_message(store);
    });
}

}  // namespace olen::binding
