// The Qt side of the start-up: what is done to the application object and the one window
// of the module's own. Everything here runs on the GUI thread.
#pragma once

class QApplication;
class QCoreApplication;

namespace olen {

inline constexpr const char* kApplicationName = "VORNA";

// Must run before the application object exists.
void set_high_dpi_attributes();

void set_quit_on_last_window_closed(QApplication& app, bool quit);

// Ends the event loop with status 0, whether it is running already or not: a request made
// before the loop has started is queued, so the loop ends as soon as it starts.
void request_quit(QCoreApplication& app);

// The modal access-denied box without a parent; returns when the user has closed it.
void show_access_denied();

}  // namespace olen
