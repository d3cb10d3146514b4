#include "core/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace olen {
namespace {

// exit() only reaches loops that are running; with none running it would be lost, so the
// request waits in the event queue until a loop runs. Events handled by processEvents()
// outside any loop pass it on to the next round.
void exit_once_a_loop_runs(QCoreApplication* app) {
    QMetaObject::invokeMethod(
        app,
        [app] {
            if (app->thread()->loopLevel() > 0) {
                app->exit(0);
            } else {
                exit_once_a_loop_runs(app);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

void set_high_dpi_attributes() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
}

void set_quit_on_last_window_closed(QApplication& app, bool quit) { app.setQuitOnLastWindowClosed(quit); }

void request_quit(QCoreApplication& app) {
    if (app.thread()->loopLevel() > 0) {
        app.exit(0);
    } else {
        exit_once_a_loop_runs(&app);
    }
}

void show_access_denied() {
    QMessageBox::critical(
        nullptr, QString::fromUtf8(u8"VORNA \u2014 Access Denied"),
        QString::fromUtf8(
            u8"\u274C Face authentication failed.\n\nVORNA is locked to a different user or device."));
}

}  // namespace olen
