#include "qt/frame_handoff.h"

#include <QMetaObject>

namespace screen_relay {

void FrameHandoff::settle() {
    if (last_.isNull()) return;
    if (last_.isDetached() || marked_.load() >= handed_over_) {
        last_ = QString();
        return;
    }
    if (marker_queued_.exchange(true)) return;
    // Queued to the owner's thread after every delivery of the frame queued there so far.
    const std::uint64_t frame = handed_over_;
    QMetaObject::invokeMethod(
        &owner_,
        [this, frame] {
            marked_.store(frame);
            marker_queued_.store(false);
        },
        Qt::QueuedConnection);
}

}  // namespace screen_relay
