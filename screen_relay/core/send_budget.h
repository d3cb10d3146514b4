// How many of a sender's frames may wait on the host's event loop at once. A loop that stops
// serving (a live session reconnecting for minutes while sharing goes on) would otherwise
// collect every frame pushed meanwhile; beyond the budget a frame is dropped and counted,
// and the sender says once when dropping starts and once when it ends. Notices do not ask:
// they are never dropped.
//
// Threads: any; the counts are kept under a lock of their own.
#pragma once

#include <mutex>

namespace screen_relay {

class SendBudget {
public:
    // Far above what a healthy loop holds at any sane frame rate (each send is done long
    // before the next frame), and few enough frames to keep little memory.
    static constexpr long long kMaxWaitingFrames = 8;
    // Once dropping, frames go again only when the loop has caught up this far, so that a
    // loop that stays just behind does not make the sender start and stop dropping (and say
    // so) at every frame.
    static constexpr long long kResumeAtWaiting = kMaxWaitingFrames / 2;

    enum class Admission {
        Send,            // within the budget
        SendAfterDrops,  // within it again after dropping: the end of the drops
        FirstDrop,       // over it, the first of a run of drops
        Drop,            // over it, while dropping
    };

    // A frame asks for a place; with Send or SendAfterDrops it holds one until finished().
    // With SendAfterDrops, `ended_run` is the number of frames that the run of drops it ends
    // dropped.
    Admission admit(long long& ended_run) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_ >= (dropping_ ? kResumeAtWaiting + 1 : kMaxWaitingFrames)) {
            ++dropped_;
            ++dropped_in_run_;
            if (dropping_) return Admission::Drop;
            dropping_ = true;
            return Admission::FirstDrop;
        }
        ++waiting_;
        if (!dropping_) return Admission::Send;
        dropping_ = false;
        ended_run = dropped_in_run_;
        dropped_in_run_ = 0;
        return Admission::SendAfterDrops;
    }

    // A frame's send has ended, or its job was dropped with the loop that held it.
    void finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        --waiting_;
    }

    long long waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    // All frames dropped so far.
    long long dropped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }

private:
    mutable std::mutex mutex_;
    long long waiting_ = 0;
    long long dropped_ = 0;
    long long dropped_in_run_ = 0;
    bool dropping_ = false;
};

}  // namespace screen_relay
