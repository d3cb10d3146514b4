#include "qt/frame_handoff.h"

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
    // A worker made on a thread that runs no Qt event loop (a host's plain thread) would wait
    // for a marker that never runs: there the frame before tells on its own.
    QThread* owner_thread = owner_.thread();
    const bool markers_run = owner_thread != nullptr && owner_thread->eventDispatcher() != nullptr;
    if (markers_run && markers_->marked.load() < handed_over_) {
        if (markers_->queued.exchange(true)) return;
        // Queued to the owner's thread after every delivery of the frame queued there so far.
        QMetaObject::invokeMethod(
            &owner_,
            [markers = markers_, frame = handed_over_] {
                markers->marked.store(frame);
                markers->queued.store(false);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!before_.isNull()) return;  // still on its way somewhere, so this one may be too
    before_ = std::move(last_);
    last_ = QString();
}

}  // namespace screen_relay
