#include "sender/send_job.h"

#include "core/share_texts.h"
#include "host/host.h"

namespace screen_relay::send_job {
namespace {

// A plain `async def`, so that the job is one of the interpreter's own coroutines: send,
// throw, close, cancellation and the errors of misuse are exactly what the host expects of
// any coroutine. Only the failure line is ours, printed as the layer's console note.
// _start_send is what the loop runs: only then is the coroutine made.
constexpr const char* kSendJobSource = R"(
async def _safe_send(ws, data):
    try:
        await ws.send(data)
    except Exception as error:
        _report_send_failure(error)

async def _counted_send(ws, data, ticket):
    try:
        await _safe_send(ws, data)
    finally:
        _release_ticket(ticket)

def _start_send(loop, ws, data, ticket):
    if ticket is not None:
        _ticket_started(ticket)
    job = _safe_send(ws, data) if ticket is None else _counted_send(ws, data, ticket)
    try:
        loop.create_task(job)
    except BaseException:
        job.close()
        raise
)";

PyObject* g_send_job = nullptr;    // the coroutine function, kept for the life of the process
PyObject* g_start_send = nullptr;  // the loop's callback, likewise

constexpr const char* kTicketName = "screen_relay.send_ticket";

// One place in a budget, given back once: by the job's end or by the ticket's destruction
// (a job dropped unrun, or one whose end the release never reached).
struct Ticket {
    std::shared_ptr<SendBudget> budget;
    SendBudget::Place place;
    bool started = false;
    bool released = false;

    void start() {
        if (started || released) return;
        started = true;
        budget->started(place);
    }
    void release() {
        if (released) return;
        released = true;
        budget->finished(place, started);
    }
};

void destroy_ticket(PyObject* capsule) {
    auto* ticket = static_cast<Ticket*>(PyCapsule_GetPointer(capsule, kTicketName));
    if (ticket == nullptr) {
        PyErr_Clear();
        return;
    }
    ticket->release();
    delete ticket;
}

PyObject* release_ticket(PyObject*, PyObject* capsule) {
    auto* ticket = static_cast<Ticket*>(PyCapsule_GetPointer(capsule, kTicketName));
    if (ticket == nullptr) return nullptr;
    ticket->release();
    Py_RETURN_NONE;
}

PyMethodDef g_release_def = {"_release_ticket", release_ticket, METH_O,
                             "Gives a frame's place in its sender's budget back."};

PyObject* start_ticket(PyObject*, PyObject* capsule) {
    auto* ticket = static_cast<Ticket*>(PyCapsule_GetPointer(capsule, kTicketName));
    if (ticket == nullptr) return nullptr;
    ticket->start();
    Py_RETURN_NONE;
}

PyMethodDef g_started_def = {"_ticket_started", start_ticket, METH_O,
                             "Tells a frame's budget that its loop has run the job."};

PyObject* report_send_failure(PyObject*, PyObject* error) {
    if (!host::console_note_error(texts::kSendFailedTag, error)) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef g_report_def = {"_report_send_failure", report_send_failure, METH_O,
                            "Prints the failure line of one send."};

}  // namespace

bool initialise() {
    if (g_send_job != nullptr) return true;
    host::Ref globals(PyDict_New());
    if (!globals) return false;
    host::Ref report(PyCFunction_NewEx(&g_report_def, nullptr, nullptr));
    host::Ref release(PyCFunction_NewEx(&g_release_def, nullptr, nullptr));
    host::Ref started(PyCFunction_NewEx(&g_started_def, nullptr, nullptr));
    host::Ref name = host::str_from("screen_relay");
    host::Ref builtins(PyImport_ImportModule("builtins"));
    if (!report || !release || !started || !name || !builtins ||
        PyDict_SetItemString(globals.get(), "__builtins__", builtins.get()) != 0 ||
        PyDict_SetItemString(globals.get(), "__name__", name.get()) != 0 ||
        PyDict_SetItemString(globals.get(), "_report_send_failure", report.get()) != 0 ||
        PyDict_SetItemString(globals.get(), "_release_ticket", release.get()) != 0 ||
        PyDict_SetItemString(globals.get(), "_ticket_started", started.get()) != 0)
        return false;
    host::Ref code(Py_CompileString(kSendJobSource, "<screen_relay send job>", Py_file_input));
    if (!code) return false;
    host::Ref ran(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
    if (!ran) return false;
    PyObject* function = PyDict_GetItemString(globals.get(), "_safe_send");  // borrowed
    PyObject* start = PyDict_GetItemString(globals.get(), "_start_send");    // borrowed
    if (function == nullptr || start == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the send job did not compile to a function");
        return false;
    }
    g_send_job = Py_NewRef(function);
    g_start_send = Py_NewRef(start);
    return true;
}

PyObject* create(PyObject* ws, PyObject* data) {
    return PyObject_CallFunctionObjArgs(g_send_job, ws, data, nullptr);
}

PyObject* ticket(const std::shared_ptr<SendBudget>& budget, SendBudget::Place where) {
    auto* place = new Ticket{budget, where};
    PyObject* capsule = PyCapsule_New(place, kTicketName, destroy_ticket);
    if (capsule == nullptr) {
        place->release();
        delete place;
    }
    return capsule;
}

bool submit(PyObject* loop, PyObject* ws, PyObject* data, PyObject* ticket) {
    host::Ref call_soon(PyObject_GetAttrString(loop, "call_soon_threadsafe"));
    if (!call_soon) return false;
    return static_cast<bool>(host::Ref(PyObject_CallFunctionObjArgs(
        call_soon.get(), g_start_send, loop, ws, data, ticket != nullptr ? ticket : Py_None, nullptr)));
}

}  // namespace screen_relay::send_job
