// The frame sender's send job: a coroutine that awaits `ws.send(data)` on the host's event
// loop and turns an ordinary failure into one "[ScreenSender] Send failed: " line.
// Cancellation and other non-ordinary errors pass through.
//
// The sender hands a job to the loop as a plain callback (`call_soon_threadsafe`) that makes
// the coroutine only when the loop runs it: jobs still waiting when a loop closes are
// dropped with it and leave no coroutine that was never awaited. A frame's job carries a
// ticket, its place in the sender's SendBudget (on its loop until the loop runs the job, on
// its socket until the send ends), given back when the send ends or when the job is dropped
// unrun.
#pragma once

#include "core/send_budget.h"

#include <Python.h>

#include <memory>

namespace screen_relay::send_job {

// Compiles the job's functions; once, at module load.
bool initialise();
// A new job (a coroutine object) for `ws` and `data` (exactly bytes, checked by the caller).
PyObject* create(PyObject* ws, PyObject* data);
// A ticket for one place in `budget` at `place`, already taken: a new reference, or null
// with the error set (and the place given back).
PyObject* ticket(const std::shared_ptr<SendBudget>& budget, SendBudget::Place place);
// Hands the job for `ws` and `data` to `loop` from any thread; `ticket` is null for a
// notice. False with the host's error set (the loop refusing it included).
bool submit(PyObject* loop, PyObject* ws, PyObject* data, PyObject* ticket);

}  // namespace screen_relay::send_job
