// The start-up sequence: the order of the steps, what passes from one host component to the
// next, the window title, and what happens when a component is missing or fails. The host's
// components (face check, login window, session, main window) and the Qt application stay
// behind the interfaces below; the sequence holds none of them.
//
// Threading: every call comes from the thread that called main, which is the Qt GUI thread;
// the message saving runs wherever the host's signal delivery runs it. The sequence starts
// no thread and takes no lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/failure.h"

namespace olen::startup {

// A host call that failed (host::Failure). An import error means the component is missing,
// which selects a fallback; an ordinary failure is reported or passed on as each step says;
// a failure that is not ordinary (the host's interrupt or exit request) always passes on,
// except in the three optional steps (the high-DPI attributes, hiding the login window,
// bringing the main window to the front), which ignore every failure.
using host::Failure;

// Where a host component is imported from: the host package (olen_modules.…) first, the
// top-level module only after an import error.
enum class Source { Package, TopLevel };

// The host's own reading of text (its str.strip() and str.upper()), so that a name agrees
// with the host's str on every character. Texts are UTF-8.
class TextRules {
public:
    virtual ~TextRules() = default;
    virtual std::string strip(std::string_view text) = 0;
    virtual std::string upper(std::string_view character) = 0;
};

// The name for the title: the stripped display name; when that is empty, the stripped part
// of the e-mail address before its first "@"; its first character upper-cased, the rest as
// it is. nullopt: absent or not text, read as "". The e-mail address is read only when the
// display name is blank.
std::string display_name(const std::optional<std::string>& display_name,
                         const std::function<std::optional<std::string>()>& email, TextRules& rules);

enum class WindowStep { Show, Raise, Activate };  // show(), raise_(), activateWindow()
enum class MessageRole { User, Model };           // sig_user_msg → "user", sig_VORNA_msg → "model"

// The host's side of opening the main window for one user record and session object.
class MainWindowSteps : public TextRules {
public:
    // One line through the host's print.
    virtual void print_line(const std::string& line) = 0;
    // `from olen import VORNAWindow`.
    virtual void import_main_window() = 0;
    // The record's text under "displayName" / "email"; nullopt when absent or not text.
    virtual std::optional<std::string> user_text(std::string_view key) = 0;
    virtual void create_main_window() = 0;
    virtual void set_window_title(const std::string& title) = 0;
    // The session object's truth value.
    virtual bool session_is_true() = 0;
    // Reads the window's _worker, then connects one of its signals to the saving of `role`.
    virtual void read_worker() = 0;
    virtual void connect_message_saving(MessageRole role) = 0;
    virtual void set_quit_on_last_window_closed(bool quit) = 0;
    virtual void window_step(WindowStep step) = 0;
    // Whether this platform can bring a window to the front (Windows), and doing it: the
    // window's winId() as the native handle, ShowWindow(handle, SW_RESTORE), then
    // SetForegroundWindow(handle).
    virtual bool can_bring_to_front() = 0;
    virtual void bring_to_front() = 0;
    // Ends the event loop with status 0, whether it runs already or not.
    virtual void quit_application() = 0;
};

// The host's side of one login (the login handler, once per sig_logged_in).
class LoginSteps {
public:
    virtual ~LoginSteps() = default;
    virtual void print_line(const std::string& line) = 0;
    // LogS.set(user, login_win.get_firebase()).
    virtual void start_session() = 0;
    virtual void hide_login_window() = 0;
    // The main window's steps for the login's record and session object; the record is
    // converted here, so one that is not exactly a dictionary fails at this step.
    virtual std::unique_ptr<MainWindowSteps> main_window() = 0;
};

// The host's side of main.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;

    virtual void print_line(const std::string& line) = 0;

    // Fails when the host made an application object already: a second one beside it would
    // end the process when both are destroyed.
    virtual void refuse_existing_application() = 0;
    // Before the application object exists: AA_EnableHighDpiScaling, AA_UseHighDpiPixmaps.
    virtual void set_high_dpi_attributes() = 0;
    // The application object, from the host's argument list (sys.argv).
    virtual void create_application() = 0;
    virtual void set_application_name(const std::string& name) = 0;
    virtual void set_quit_on_last_window_closed(bool quit) = 0;
    // The Fusion style and the dark palette.
    virtual void apply_palette() = 0;

    // `from … import run_face_auth`, then the call `run_face_auth()`, whose answer the host
    // keeps; and that answer's truth value.
    virtual void import_face_check(Source source) = 0;
    virtual void run_face_check() = 0;
    virtual bool face_check_answer() = 0;
    // The modal access-denied box; returns when the user has closed it.
    virtual void show_access_denied() = 0;

    // `from … import LoginWindow, Session`; LoginWindow(); its sig_logged_in connected to
    // the login handler (on_logged_in); its show().
    virtual void import_login(Source source) = 0;
    virtual void create_login_window() = 0;
    virtual void connect_logged_in() = 0;
    virtual void show_login_window() = 0;
    // The main window's steps for an empty user record and no session object.
    virtual std::unique_ptr<MainWindowSteps> main_window_without_login() = 0;

    // app.exec_(): the loop's return code.
    virtual int run_event_loop() = 0;
    // sys.exit(status): the host's exit request, which fails with a Failure that is not
    // ordinary; a host that returns lets the sequence end.
    virtual void exit(int status) = 0;
};

// main: the whole start-up, ended through StartupSteps::exit with 1 after a failed face check,
// else with the event loop's return code. Failures that no step handles pass on.
void run(StartupSteps& host);

// The login handler: the session set (a failure is reported and the login goes on), the
// login window hidden, the main window opened. Failures of opening pass on.
void on_logged_in(LoginSteps& login);

// _launch_main: the main window for the host's user record and session object.
void launch_main(MainWindowSteps& host);

// The host's side of saving one chat message: the session object's truth value, its
// save_message(role, text) with the message's role and text, and the console.
class MessageStore {
public:
    virtual ~MessageStore() = default;
    virtual bool session_is_true() = 0;
    virtual void save_message() = 0;
    virtual void print_line(const std::string& line) = 0;
};

// _safe_save: saves the message when the session object is true. An ordinary failure is
// printed, never passed on; a console that fails too loses the line as the store lost the
// message. Failures that are not ordinary pass on.
void save_message(MessageStore& store);

}  // namespace olen::startup
