// The screen-reader keeper: Spotify exposes its search page to UI Automation only while the
// system's screen-reader flag is on. A command's scope switches the flag on; leaving it arms
// a one-shot keep-alive timer, and only when that fires (or at exit) is the flag switched
// back off, and only if it was off before the keeper first switched it on.
//
// Threading: the caller serialises the four operations under one re-entrant lock (scopes
// come from the play command's thread, firing from the timer's thread, restore also from
// the thread that shuts down).
#pragma once

#include <cstdint>

#include "platform/windows_api.h"

namespace kiru::screen_reader {

using TimerId = std::uint64_t;

// How long the flag stays on after a scope ends. The host sees it as _SR_KEEPALIVE and may
// change it there; each scope exit reads the host's value.
inline constexpr double kKeepAliveSeconds = 45.0;

// Where the keeper's state lives (the host sees it). Errors of the store pass through the
// keeper untouched, whatever their kind.
class KeeperState {
public:
    virtual ~KeeperState() = default;

    // True while the flag is on because of the keeper.
    virtual bool on() = 0;
    virtual void set_on(bool on) = 0;
    // Whether the flag, when last read successfully, was off (false also when never read).
    virtual bool was_off() = 0;
    virtual void record_previous(bool flag_was_on) = 0;
};

// The one-shot keep-alive timer. `arm` makes a new timer that, after `seconds`, has the
// keeper's owner call `Keeper::timer_fired(id)` once, unless `cancel` came first; `cancel`
// stops the most recently armed timer if its wait has not ended. Errors of either pass on.
class KeepAliveTimer {
public:
    virtual ~KeepAliveTimer() = default;
    virtual void arm(double seconds, TimerId id) = 0;
    virtual void cancel() = 0;
};

class Keeper {
public:
    Keeper(KeeperState& state, KeepAliveTimer& timer) : state_(state), timer_(timer) {}

    // A scope begins: the pending timer is cancelled and, unless the keeper already holds
    // the flag, the flag is read and set. `api` null: there is no flag on this platform.
    // Ordinary failures of the flag calls end that step quietly.
    void enter(platform::WindowsApi* api);
    // A scope ends: a new timer is armed.
    void leave(double keep_alive_seconds);
    // Switches the flag back off if the keeper switched it on and it was off before.
    void restore(platform::WindowsApi* api);
    // A timer's wait ended. Only the timer armed last since the latest scope entry restores:
    // one whose wait ended just before a new scope took the lock is stale and does nothing.
    void timer_fired(TimerId id, platform::WindowsApi* api);

private:
    KeeperState& state_;
    KeepAliveTimer& timer_;
    TimerId current_timer_ = 0;  // 0: no timer may restore
    TimerId last_timer_ = 0;
};

}  // namespace kiru::screen_reader
