// The frame sender's send job: a native coroutine-like object (send, throw, close and
// __await__, registered as a collections.abc.Coroutine) that awaits `ws.send(data)` on the
// host's event loop and turns an ordinary failure into one "[ScreenSender] Send failed: "
// line. Cancellation and other non-ordinary errors pass through.
#pragma once

#include <Python.h>

namespace screen_relay::send_job {

// Creates the type and registers it with collections.abc.Coroutine; once, at module load.
bool initialise();
// A new job for `ws` and `data` (exactly bytes, checked by the caller).
PyObject* create(PyObject* ws, PyObject* data);

}  // namespace screen_relay::send_job
