#include "glue/send_job.h"

#include "glue/console.h"
#include "host/host.h"

namespace screen_relay::send_job {
namespace {

// A plain `async def`, so that the job is one of the interpreter's own coroutines: send,
// throw, close, cancellation and the errors of misuse are exactly what the host expects of
// any coroutine. Only the failure line is ours, printed by the module's console helper.
constexpr const char* kSendJobSource = R"(
async def _safe_send(ws, data):
    try:
        await ws.send(data)
    except Exception as error:
        _report_send_failure(error)
)";

PyObject* g_send_job = nullptr;  // the coroutine function, kept for the life of the process

PyObject* report_send_failure(PyObject*, PyObject* error) {
    if (!console::print_error("[ScreenSender] Send failed: ", error)) return nullptr;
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
    host::Ref name = host::str_from("screen_relay");
    host::Ref builtins(PyImport_ImportModule("builtins"));
    if (!report || !name || !builtins ||
        PyDict_SetItemString(globals.get(), "__builtins__", builtins.get()) != 0 ||
        PyDict_SetItemString(globals.get(), "__name__", name.get()) != 0 ||
        PyDict_SetItemString(globals.get(), "_report_send_failure", report.get()) != 0)
        return false;
    host::Ref code(Py_CompileString(kSendJobSource, "<screen_relay send job>", Py_file_input));
    if (!code) return false;
    host::Ref ran(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
    if (!ran) return false;
    PyObject* function = PyDict_GetItemString(globals.get(), "_safe_send");  // borrowed
    if (function == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the send job did not compile to a function");
        return false;
    }
    g_send_job = Py_NewRef(function);
    return true;
}

PyObject* create(PyObject* ws, PyObject* data) {
    return PyObject_CallFunctionObjArgs(g_send_job, ws, data, nullptr);
}

}  // namespace screen_relay::send_job
