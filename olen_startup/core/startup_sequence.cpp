#include "core/startup_sequence.h"

#include <algorithm>

#include "core/application.h"
#include "core/texts.h"

namespace olen::startup {
namespace {

// The length of the UTF-8 sequence that `lead` begins (a lone surrogate, as the host keeps
// it, takes three bytes like any character of its range).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Imports a host component from the package module, and from the top-level module only
// when the first import failed with an import error.
template <typename Import>
void import_from_package_or_top_level(Import&& import) {
    try {
        import(Source::Package);
    } catch (const Failure& error) {
        if (!error.import_error()) throw;
        import(Source::TopLevel);
    }
}

// Whether the face check passed: a missing check counts as passed, a failing one as failed;
// failures that are not ordinary, and those of printing, pass on. The answer's truth value
// is taken after the check's own failures were handled, so its failure passes on too.
bool face_check_passed(StartupSteps& host) {
    host.print_line(std::string(text::kRunningFaceAuth));
    try {
        import_from_package_or_top_level([&](Source source) { host.import_face_check(source); });
        host.run_face_check();
    } catch (const Failure& error) {
        if (error.import_error()) {
            host.print_line(std::string(text::kFaceAuthNotFound));
            return true;
        }
        if (!error.ordinary()) throw;
        host.print_line(text::tagged(text::kFaceAuthError, error.what()));
        return false;
    }
    return host.face_check_answer();
}

// Shows the login window wired to the login handler; false when the login module is missing.
bool show_login_window(StartupSteps& host) {
    try {
        import_from_package_or_top_level([&](Source source) { host.import_login(source); });
        host.create_login_window();
        host.connect_logged_in();
        host.show_login_window();
    } catch (const Failure& error) {
        if (!error.import_error()) throw;
        return false;
    }
    return true;
}

// Connects the worker's two message signals when the session object is true; a worker
// without them is reported and the window stays open with what was connected.
void connect_message_saving(MainWindowSteps& host) {
    if (!host.session_is_true()) return;
    try {
        host.read_worker();
        host.connect_message_saving(MessageRole::User);
        host.connect_message_saving(MessageRole::Model);
    } catch (const Failure& error) {
        if (!error.ordinary()) throw;
        host.print_line(text::tagged(text::kWorkerSignalsError, error.what()));
    }
}

}  // namespace

std::string display_name(const std::optional<std::string>& display_name,
                         const std::function<std::optional<std::string>()>& email, TextRules& rules) {
    std::string name = rules.strip(display_name.value_or(""));
    if (name.empty()) {
        const std::string address = email().value_or("");
        name = rules.strip(std::string_view(address).substr(0, address.find('@')));
    }
    if (name.empty()) return name;
    const std::size_t first = std::min(sequence_length(static_cast<unsigned char>(name[0])), name.size());
    return rules.upper(std::string_view(name).substr(0, first)) + name.substr(first);
}

void launch_main(MainWindowSteps& host) {
    try {
        host.import_main_window();
    } catch (const Failure& error) {
        if (!error.import_error()) throw;
        host.print_line(std::string(text::kMainWindowNotFound));
        host.quit_application();
        return;
    }
    host.print_line(std::string(text::kMainWindowFound));
    const std::string name = display_name(
        host.user_text("displayName"), [&] { return host.user_text("email"); }, host);
    host.create_main_window();
    host.set_window_title(text::window_title(name));
    connect_message_saving(host);
    host.set_quit_on_last_window_closed(true);
    for (WindowStep step : {WindowStep::Show, WindowStep::Raise, WindowStep::Activate}) host.window_step(step);
    // Optional: a window that cannot be brought forward is still open and usable.
    if (host.can_bring_to_front()) {
        try {
            host.bring_to_front();
        } catch (const Failure&) {}
    }
    host.print_line(text::window_launched(name));
}

void on_logged_in(LoginSteps& login) {
    try {
        login.start_session();
    } catch (const Failure& error) {
        if (!error.ordinary()) throw;
        login.print_line(text::tagged(text::kSessionError, error.what()));
    }
    // Optional: a login window that stays visible does not stop the main window.
    try {
        login.hide_login_window();
    } catch (const Failure&) {}
    launch_main(*login.main_window());
}

void run(StartupSteps& host) {
    host.refuse_existing_application();
    // Optional: without the attributes the application is only less sharp on large screens.
    try {
        host.set_high_dpi_attributes();
    } catch (const Failure&) {}
    host.create_application();
    host.set_application_name(kApplicationName);
    // Off until the main window opens: closing the login window must not end the loop.
    host.set_quit_on_last_window_closed(false);
    host.apply_palette();

    if (!face_check_passed(host)) {
        host.show_access_denied();
        host.exit(1);
        return;
    }
    host.print_line(std::string(text::kFaceAuthPassed));
    host.set_quit_on_last_window_closed(false);

    if (!show_login_window(host)) {
        host.print_line(std::string(text::kLoginNotFound));
        launch_main(*host.main_window_without_login());
    }
    host.exit(host.run_event_loop());
}

void save_message(MessageStore& store) {
    try {
        if (store.session_is_true()) store.save_message();
    } catch (const Failure& error) {
        if (!error.ordinary()) throw;
        // A console that cannot be written loses the line as the store lost the message; the
        // host's signal delivery, which calls this for every chat message, must not see it.
        try {
            store.print_line(text::tagged(text::kSaveError, error.what()));
        } catch (const Failure& console_error) {
            if (!console_error.ordinary()) throw;
        }
    }
}

}  // namespace olen::startup
