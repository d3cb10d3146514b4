// The sharing session's rules: one session at a time, refused while no capture back-end can
// be used; a new session waits for the workers still stopping, counts its frames from zero
// and times itself from its start; only the current worker's frames count and go out (a
// stopped or replaced worker's late frames are dropped); stopping says how many frames went
// out in how long. Plain C++ on an injected clock, behind SessionServices, so that the rules run
// on virtual time in tests; the share manager runs it, with the SessionServices that the binding
// gives the manager.
//
// A host call may throw: the failure passes through, and whatever the session changed
// before it stays changed (a start that fails after going active leaves the session open,
// and a stop() closes it), as the manager's callers rely on.
//
// Threads: one session is used only on the thread that owns its manager.
#pragma once

#include "core/clock.h"
#include "core/share_texts.h"

#include <exception>
#include <string_view>

namespace screen_relay {

// Everything a session and its manager do outside the session's rules: the host's side (its
// workers, the console, the record of the workers still stopping) and the manager's outputs.
// `Worker` is the host's capture worker. Any call may throw, except forget_finished and
// report_uncaught.
template <typename Worker>
class SessionServices {
public:
    virtual ~SessionServices() = default;
    // Whether any capture back-end can be used now.
    virtual bool capture_available() = 0;
    // Waits for each worker still stopping, in turn.
    virtual void wait_for_stopping() = 0;
    // A new worker at `fps`, connected to the session and made the host's current one.
    virtual Worker* make_worker(double fps) = 0;
    virtual void start_worker(Worker& worker) = 0;
    // Keeps `worker` with the stopping ones (it is no longer the host's current one) until it
    // has finished, and asks it to stop.
    virtual void stop_worker(Worker& worker) = 0;
    // A stop with no worker: the host's current one is none either.
    virtual void clear_worker() = 0;
    virtual void retune_worker(Worker& worker, double fps) = 0;
    // One console line, UTF-8.
    virtual void print(std::string_view line) = 0;
    // One console line as UTF-16, for text that came from the host (which may hold lone
    // surrogates).
    virtual void print_utf16(std::u16string_view line) = 0;
    virtual void emit_started() = 0;
    virtual void emit_stopped() = 0;
    virtual void emit_status(std::string_view status) = 0;
    virtual void emit_error(std::string_view error) = 0;

    // The manager's, outside the rules. A stopping worker has finished: it is let go of, if it
    // is still among the stopping ones.
    virtual void forget_finished(Worker& worker) = 0;
    // Hands `failure`, which has no caller to go to (a receiver of a worker's signal failed),
    // to the host's handler of uncaught errors. Called where the GIL may not be held: the
    // failure may hold a host object, which the host side lets go of itself.
    virtual void report_uncaught(std::exception_ptr failure) = 0;
};

template <typename Worker>
class ShareSession {
public:
    ShareSession(MonotonicClock& clock, double fps) : clock_(clock), fps_(fps) {}

    void start(SessionServices<Worker>& host) {
        if (active_) return;
        if (!host.capture_available()) {
            host.emit_error(texts::kNotAvailable);
            return;
        }
        host.wait_for_stopping();

        active_ = true;
        frame_count_ = 0;
        start_time_ = clock_.now();
        Worker* worker = host.make_worker(fps_);
        current_ = worker;
        host.start_worker(*worker);

        host.emit_started();
        host.emit_status(texts::kActiveStatus);
        host.print(texts::started_line(fps_));
    }

    void stop(SessionServices<Worker>& host) {
        if (!active_) return;
        active_ = false;
        Worker* worker = current_;
        current_ = nullptr;
        if (worker != nullptr)
            host.stop_worker(*worker);
        else
            host.clear_worker();

        const double elapsed = clock_.now() - start_time_;
        host.emit_stopped();
        host.emit_status(texts::stopped_status(frame_count_, elapsed));
        host.print(texts::stopped_line(frame_count_, elapsed));
    }

    // The rate of this session's worker and of the next sessions'.
    void set_fps(SessionServices<Worker>& host, double fps) {
        fps_ = fps;
        if (current_ != nullptr) host.retune_worker(*current_, fps);
    }

    // Whether a frame of `worker` goes out (and is counted).
    bool accept_frame(const Worker* worker) {
        if (worker != current_) return false;  // a stopped or replaced worker's late frame
        ++frame_count_;
        return true;
    }

    // The session's state, which the host may also read and set directly.
    bool active() const { return active_; }
    void set_active(bool on) { active_ = on; }
    double fps() const { return fps_; }
    void set_fps_field(double fps) { fps_ = fps; }
    long long frame_count() const { return frame_count_; }
    void set_frame_count(long long n) { frame_count_ = n; }
    double start_time() const { return start_time_; }
    void set_start_time(double t) { start_time_ = t; }
    Worker* current() const { return current_; }
    void set_current(Worker* worker) { current_ = worker; }

private:
    MonotonicClock& clock_;
    double fps_;
    bool active_ = false;
    Worker* current_ = nullptr;
    long long frame_count_ = 0;
    double start_time_ = 0.0;
};

}  // namespace screen_relay
