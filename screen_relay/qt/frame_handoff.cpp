#include "qt/frame_handoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace screen_relay {

void FrameHandoff::settle() {
    if (!before_.isNull() && before_.isDetached()) before_ = QString();
    if (last_.isNull()) return;
    if (last_.isDetached()) {
        last_ = QString();
        return;
    }
    // A worker made on a thread that runs no Qt event loop would wait for a marker that never
    // runs: there the frame before tells on its own. A host's plain thread has no event
    // dispatcher; a QThread whose run() does not call exec() has one all the same, so a thread
    // other than the application's counts as running a loop only once a marker has run there.
    QThread* owner_thread = owner_.thread();
    const bool can_mark = owner_thread != nullptr && owner_thread->eventDispatcher() != nullptr;
    if (can_mark && markers_->marked.load() < handed_over_) {
        if (!markers_->queued.exchange(true)) {
            // Queued to the owner's thread after every delivery of the frame queued there so far.
            QMetaObject::invokeMethod(
                &owner_,
                [markers = markers_, frame = handed_over_] {
                    markers->marked.store(frame);
                    markers->queued.store(false);
                },
                Qt::QueuedConnection);
        }
        const QCoreApplication* app = QCoreApplication::instance();
        const bool markers_run = (app != nullptr && owner_thread == app->thread()) || markers_->marked.load() > 0;
        if (markers_run) return;
    }
    if (!before_.isNull()) return;  // still on its way somewhere, so this one may be too
    before_ = std::move(last_);
    last_ = QString();
}

}  // namespace screen_relay
