#include "qt/frame_handoff.h"

#include <QMetaObject>

namespace screen_relay {

void FrameHandoff::settle() {
    if (last_.isNull()) return;
    if (last_.isDetached() || markers_->marked.load() >= handed_over_) {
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
