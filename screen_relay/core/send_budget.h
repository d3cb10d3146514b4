// How many of a sender's frames may wait at once. A loop that stops serving (a live session
// reconnecting for minutes while sharing goes on) would otherwise collect every frame pushed
// meanwhile, and a socket whose sends hang would collect one send per frame; beyond the
// budget a frame is dropped and counted, and the sender says once when dropping starts and
// once when it ends. Notices do not ask: they are never dropped.
//
// The budget is per session, not per sender: frames queued on one loop, not yet run, count
// against that loop, and frames not yet sent count against the socket they go to, so that
// what an old session still holds (a loop stopped but kept, a socket left hanging) never
// takes a new session's places. Loops and sockets are told apart by identity: each job keeps
// its own alive until it ends, and a count that reaches 0 is forgotten, so an address seen
// again while counted is the same object. A host may hand out a fresh wrapper of its socket
// on every call: the total over every session keeps memory bounded then too.
//
// Threads: any; the counts are kept under a lock of their own.
#pragma once

#include <mutex>
#include <unordered_map>

namespace screen_relay {

class SendBudget {
public:
    // Far above what a healthy loop or socket holds at any sane frame rate (each send is done
    // long before the next frame), and few enough frames to keep little memory.
    static constexpr long long kMaxWaitingFrames = 8;
    // Once dropping, frames go again only when their loop and socket have caught up this far,
    // so that a session that stays just behind does not make the sender start and stop
    // dropping (and say so) at every frame.
    static constexpr long long kResumeAtWaiting = kMaxWaitingFrames / 2;
    // Every session's frames together: old sessions that still hold theirs, and the current.
    static constexpr long long kMaxWaitingInAll = 4 * kMaxWaitingFrames;

    // Where one frame goes: the identities of the loop that runs its job and the socket.
    struct Place {
        const void* loop;
        const void* socket;
    };

    enum class Admission {
        Send,            // within the budget
        SendAfterDrops,  // within it again after dropping: the end of the drops
        FirstDrop,       // over it, the first of a run of drops
        Drop,            // over it, while dropping
    };

    // A frame asks for a place; with Send or SendAfterDrops it holds one until finished().
    // With SendAfterDrops, `ended_run` is the number of frames that the run of drops it ends
    // dropped.
    Admission admit(long long& ended_run, Place place) {
        std::lock_guard<std::mutex> lock(mutex_);
        const long long limit = dropping_ ? kResumeAtWaiting + 1 : kMaxWaitingFrames;
        if (count(queued_on_loop_, place.loop) >= limit || count(unsent_on_socket_, place.socket) >= limit ||
            waiting_ >= (dropping_ ? kMaxWaitingInAll / 2 + 1 : kMaxWaitingInAll)) {
            ++dropped_;
            ++dropped_in_run_;
            if (dropping_) return Admission::Drop;
            dropping_ = true;
            return Admission::FirstDrop;
        }
        ++waiting_;
        ++queued_on_loop_[place.loop];
        ++unsent_on_socket_[place.socket];
        if (!dropping_) return Admission::Send;
        dropping_ = false;
        ended_run = dropped_in_run_;
        dropped_in_run_ = 0;
        return Admission::SendAfterDrops;
    }

    // The loop has run the frame's job: it waits on its socket only.
    void started(Place place) {
        std::lock_guard<std::mutex> lock(mutex_);
        forget_one(queued_on_loop_, place.loop);
    }

    // A frame's send has ended (`started` told before), or its job was dropped with the
    // loop that held it (not started).
    void finished(Place place, bool was_started) {
        std::lock_guard<std::mutex> lock(mutex_);
        --waiting_;
        if (!was_started) forget_one(queued_on_loop_, place.loop);
        forget_one(unsent_on_socket_, place.socket);
    }

    // One loop and one socket all along.
    Admission admit(long long& ended_run) { return admit(ended_run, Place{nullptr, nullptr}); }
    void finished() { finished(Place{nullptr, nullptr}, false); }

    // Frames of every session waiting now.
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
    using Counts = std::unordered_map<const void*, long long>;

    static long long count(const Counts& counts, const void* key) {
        const auto found = counts.find(key);
        return found == counts.end() ? 0 : found->second;
    }
    static void forget_one(Counts& counts, const void* key) {
        const auto found = counts.find(key);
        if (found != counts.end() && --found->second <= 0) counts.erase(found);
    }

    mutable std::mutex mutex_;
    long long waiting_ = 0;
    Counts queued_on_loop_;
    Counts unsent_on_socket_;
    long long dropped_ = 0;
    long long dropped_in_run_ = 0;
    bool dropping_ = false;
};

}  // namespace screen_relay
