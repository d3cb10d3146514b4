#include "qt/frame_handoff.h"

#include <QMetaObject>
#include <QThread>

namespace screen_relay {

void FrameHandoff::settle() {
    if (last_.isNull()) return;
    if (last_.isDetached() || markers_->marked.load() >= handed_over_) {
        last_ = QString();
        return;
    }
    // A worker made on a thread that runs no Qt event loop (a host's plain thread) would wait
    // for a marker that never runs: there only the text's own release tells delivery apart,
    // and a receiver that keeps the text holds back nothing, as before the hand-off existed.
    QThread* owner_thread = owner_.thread();
    if (owner_thread == nullptr || owner_thread->eventDispatcher() == nullptr) {
        last_ = QString();
        return;
    }
    if (markers_->queued.exchange(true)) return;
    // Queued to the owner's thread after every delivery of the frame queued there so far.
    QMetaObject::invokeMethod(
        &owner_,
        [markers = markers_, frame = handed_over_] {
            markers->marked.store(frame);
            markers->queued.store(false);
        },
        Qt::QueuedConnection);
}

}  // namespace screen_relay
