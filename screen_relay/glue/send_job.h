// The frame sender's send job: a coroutine that awaits `ws.send(data)` on the host's event
// loop and turns an ordinary failure into one "[ScreenSender] Send failed: " line.
// Cancellation and other non-ordinary errors pass through.
#pragma once

#include <Python.h>

namespace screen_relay::send_job {

// Compiles the job's coroutine function; once, at module load.
bool initialise();
// A new job (a coroutine object) for `ws` and `data` (exactly bytes, checked by the caller).
PyObject* create(PyObject* ws, PyObject* data);

}  // namespace screen_relay::send_job
