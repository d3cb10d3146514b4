// The frame sender: wraps frames and the start and stop notices in the live session's JSON
// messages and hands each one, as UTF-8 bytes, to the host's event loop with
// asyncio.run_coroutine_threadsafe. It owns nothing but the two host functions that return
// the current socket and loop; it may be called from any thread that holds the GIL and
// never waits for a send.
#pragma once

#include "host/host.h"

namespace screen_relay {

class ScreenFrameSender {
public:
    ScreenFrameSender(PyObject* get_ws, PyObject* get_loop)
        : get_ws_(host::Ref::borrow(get_ws)), get_loop_(host::Ref::borrow(get_loop)) {}

    PyObject* getWs() const { return get_ws_.get(); }
    PyObject* getLoop() const { return get_loop_.get(); }

    // Each returns false with the host's error set. `text_prompt` may be null (none).
    bool pushFrame(PyObject* b64_jpeg);
    bool sendStartNotify(PyObject* text_prompt);
    bool sendStopNotify();

    // The send job for `data` (exactly bytes); a new reference, or null with the error set.
    static PyObject* safeSend(PyObject* ws, PyObject* data);
    // The two message forms as the bytes that go on the socket.
    static PyObject* frameMessage(PyObject* b64_jpeg);
    static PyObject* turnMessage(PyObject* text);

    int traverse(visitproc visit, void* arg);
    void clear();

private:
    enum class Kind { frame, turn };
    bool send(Kind kind, PyObject* text);

    host::Ref get_ws_;
    host::Ref get_loop_;
};

}  // namespace screen_relay
