#include "sender/frame_sender.h"

#include "binding/conversions.h"
#include "core/live_messages.h"
#include "core/share_rules.h"
#include "core/share_texts.h"
#include "sender/send_job.h"

#include <cstring>

namespace screen_relay {
namespace {

using binding::code_points_of;

// The message as a bytes object, written in place (one pass over the text, no copies).
PyObject* message_bytes(const MessageFrame& frame, const CodePoints& text) {
    const size_t size = frame.prefix.size() + json_escaped_length(text) + frame.suffix.size();
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (bytes == nullptr) return nullptr;
    char* out = PyBytes_AS_STRING(bytes);
    std::memcpy(out, frame.prefix.data(), frame.prefix.size());
    out = write_json_escaped(text, out + frame.prefix.size());
    std::memcpy(out, frame.suffix.data(), frame.suffix.size());
    return bytes;
}

CodePoints ascii(std::string_view text) { return CodePoints{text.data(), text.size(), 1}; }

}  // namespace

PyObject* ScreenFrameSender::frame_message(PyObject* b64_jpeg) {
    return message_bytes(frame_message_frame(), code_points_of(b64_jpeg));
}

PyObject* ScreenFrameSender::turn_message(PyObject* text) {
    return message_bytes(turn_message_frame(), code_points_of(text));
}

bool ScreenFrameSender::push_frame(PyObject* b64_jpeg) {
    if (!host::require_exact_str(b64_jpeg, "push_frame", "b64_jpeg")) return false;
    return send(Kind::Frame, b64_jpeg);
}

bool ScreenFrameSender::send_start_notify(PyObject* text_prompt) {
    if (text_prompt != nullptr && text_prompt != Py_None && !PyUnicode_CheckExact(text_prompt)) {
        PyErr_Format(PyExc_TypeError,
                     "send_screen_start_notify() argument 'text_prompt' must be str or None, not %.50s",
                     Py_TYPE(text_prompt)->tp_name);
        return false;
    }
    const bool present = text_prompt != nullptr && text_prompt != Py_None;
    const bool given = start_notice(present, present ? static_cast<std::size_t>(PyUnicode_GET_LENGTH(text_prompt))
                                                     : 0) == StartNotice::Given;
    return send(Kind::Turn, given ? text_prompt : nullptr);
}

bool ScreenFrameSender::send_stop_notify() {
    host::Ref stop = host::str_from(kStopNotice);
    return stop && send(Kind::Turn, stop.get());
}

bool ScreenFrameSender::send(Kind kind, PyObject* text) {
    // Both functions are asked every time, so a new session or loop is used at once.
    host::Ref ws(PyObject_CallNoArgs(get_ws_.get()));
    if (!ws) return false;
    host::Ref loop(PyObject_CallNoArgs(get_loop_.get()));
    if (!loop) return false;
    if (!session_open(ws.get() != Py_None, loop.get() != Py_None)) return true;

    host::Ref ticket;  // held until the job is handed over: every way out gives the place back
    if (kind == Kind::Frame) {
        if (!take_place(SendBudget::Place{loop.get(), ws.get()}, ticket)) return false;
        if (!ticket) return true;  // dropped
    }
    host::Ref data;
    if (kind == Kind::Frame)
        data = host::Ref(frame_message(text));
    else if (text != nullptr)
        data = host::Ref(turn_message(text));
    else
        data = host::Ref(message_bytes(turn_message_frame(), ascii(kDefaultStartNotice)));
    if (!data) return false;

    return send_job::submit(loop.get(), ws.get(), data.get(), ticket.get());
}

bool ScreenFrameSender::take_place(SendBudget::Place place, host::Ref& ticket) {
    long long ended_run = 0;
    switch (budget_->admit(ended_run, place)) {
        case SendBudget::Admission::FirstDrop:
            return host::console_note(texts::sender_dropping_started(SendBudget::kMaxWaitingFrames));
        case SendBudget::Admission::Drop: return true;
        case SendBudget::Admission::SendAfterDrops:
            ticket = host::Ref(send_job::ticket(budget_, place));  // first, so that the place is never lost
            return ticket && host::console_note(texts::sender_dropping_ended(ended_run));
        case SendBudget::Admission::Send: break;
    }
    ticket = host::Ref(send_job::ticket(budget_, place));
    return static_cast<bool>(ticket);
}

PyObject* ScreenFrameSender::safe_send(PyObject* ws, PyObject* data) {
    if (!host::require_exact(data, &PyBytes_Type, "_safe_send", "data")) return nullptr;
    return send_job::create(ws, data);
}

int ScreenFrameSender::traverse(visitproc visit, void* arg) {
    Py_VISIT(get_ws_.get());
    Py_VISIT(get_loop_.get());
    return 0;
}

void ScreenFrameSender::clear() {
    // Kept callable after a collection: None is what a closed session returns.
    get_ws_ = host::Ref::borrow(Py_None);
    get_loop_ = host::Ref::borrow(Py_None);
}

}  // namespace screen_relay
