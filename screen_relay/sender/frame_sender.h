// The frame sender: wraps frames and the start and stop notices in the live session's JSON
// messages and hands each one, as UTF-8 bytes, to the host's event loop (sender/send_job.h).
// It owns the two host functions that return the current socket and loop, and the budget
// of its frames waiting, counted per loop and per socket (core/send_budget.h), so that an
// old session's waiting frames never hold back a new one's; it may be called from any
// thread that holds the GIL and never waits for a send.
#pragma once

#include "core/send_budget.h"
#include "host/host.h"

#include <memory>

namespace screen_relay {

class ScreenFrameSender {
public:
    ScreenFrameSender(PyObject* get_ws, PyObject* get_loop)
        : get_ws_(host::Ref::borrow(get_ws)), get_loop_(host::Ref::borrow(get_loop)) {}

    PyObject* get_ws() const { return get_ws_.get(); }
    PyObject* get_loop() const { return get_loop_.get(); }
    const SendBudget& budget() const { return *budget_; }

    // Each returns false with the host's error set. `text_prompt` may be null (none).
    bool push_frame(PyObject* b64_jpeg);
    bool send_start_notify(PyObject* text_prompt);
    bool send_stop_notify();

    // The send job for `data` (exactly bytes); a new reference, or null with the error set.
    static PyObject* safe_send(PyObject* ws, PyObject* data);
    // The two message forms as the bytes that go on the socket.
    static PyObject* frame_message(PyObject* b64_jpeg);
    static PyObject* turn_message(PyObject* text);

    int traverse(visitproc visit, void* arg);
    void clear();

private:
    enum class Kind { Frame, Turn };
    bool send(Kind kind, PyObject* text);
    // A frame's place in the budget at `place` (a ticket), or none (a null ticket and true)
    // when the frame is dropped; false with the error set.
    bool take_place(SendBudget::Place place, host::Ref& ticket);

    host::Ref get_ws_;
    host::Ref get_loop_;
    // Shared with the tickets of the jobs still waiting, which may outlive the sender.
    std::shared_ptr<SendBudget> budget_ = std::make_shared<SendBudget>();
};

}  // namespace screen_relay
