// Whether a worker's last frame has reached its receivers, so that at most one frame of a
// worker waits in a receiving thread's event queue (two in a thread other than the owner's):
// a thread that falls behind then holds back the worker (which counts the frames it does not
// send) instead of piling up frames, and a stop or a timer behind them waits for one frame at
// most.
//
// A frame counts as delivered once no one but the worker holds its text any longer (a
// queued delivery holds a copy until its slot has run; direct receivers and none at all
// hold none). A receiver may also keep the text, as a label's setText does, so a frame still
// held counts as delivered too once both
// - a marker queued to the worker's own thread behind the frame's queued deliveries has run
//   (a worker whose thread runs no Qt event loop gets no markers; a thread other than the
//   application's counts as running one once a marker has run there, and until then is
//   bound as any other thread is, to two frames), and
// - the frame before it is held by no one: every queue that had it, in any thread, has
//   delivered it, and a receiver that keeps the latest text has let it go for this one.
// So a slow receiver in a third thread holds back the worker as one in the owner's thread
// does, while a label that keeps the last frame holds back nothing. This serves the share
// manager (which relays the very text) and a host that connects to the worker itself alike.
//
// Threads: hand_over and waiting are called by the worker's loop only; the marker runs in
// the thread that owns the worker object. At most one marker is queued at a time.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace screen_relay {

class FrameHandoff {
public:
    // `owner`: the worker object, whose thread runs the markers.
    explicit FrameHandoff(QObject& owner) : owner_(owner) {}

    // Emits `frame` through `send(const QString&)` and keeps it as the frame on its way. (Not
    // named `emit`: where Qt's keywords are on, that is an empty macro and the call vanishes.)
    template <typename Emit>
    void hand_over(QString frame, Emit&& send) {
        last_ = std::move(frame);
        ++handed_over_;
        send(static_cast<const QString&>(last_));
        settle();
    }

    // Whether the last frame handed over still waits for its receivers.
    bool waiting() {
        settle();
        return !last_.isNull();
    }

private:
    // Lets the last frame go once it has been delivered, else makes sure a marker follows it.
    void settle();

    // What a marker writes: shared with it, so that a marker still queued when the worker
    // object goes (destroyed from another thread than its own) writes nothing that is gone.
    struct Markers {
        std::atomic<std::uint64_t> marked{0};  // the latest frame whose marker has run
        std::atomic<bool> queued{false};
    };

    QObject& owner_;
    QString last_;                   // null once delivered; only the copy, never more text
    QString before_;                 // a frame delivered while still held, until no one holds it
    std::uint64_t handed_over_ = 0;  // frames handed over so far
    std::shared_ptr<Markers> markers_ = std::make_shared<Markers>();
};

}  // namespace screen_relay
