#include "glue/send_job.h"

#include "glue/console.h"
#include "host/host.h"

namespace screen_relay::send_job {
namespace {

struct Job {
    PyObject_HEAD
    PyObject* ws;
    PyObject* data;
    PyObject* inner;  // the iterator of ws.send(data)'s awaitable, once started
    bool done;
};

PyTypeObject* g_type = nullptr;

// What `await obj` would iterate, with the interpreter's own errors for what cannot be awaited.
PyObject* awaitable_iterator(PyObject* awaitable) {
    if (PyCoro_CheckExact(awaitable)) return Py_NewRef(awaitable);
    PyAsyncMethods* async = Py_TYPE(awaitable)->tp_as_async;
    if (async == nullptr || async->am_await == nullptr) {
        PyErr_Format(PyExc_TypeError, "object %.100s can't be used in 'await' expression", Py_TYPE(awaitable)->tp_name);
        return nullptr;
    }
    PyObject* it = async->am_await(awaitable);
    if (it != nullptr && !PyIter_Check(it)) {
        PyErr_Format(PyExc_TypeError, "__await__() returned non-iterator of type '%.100s'", Py_TYPE(it)->tp_name);
        Py_CLEAR(it);
    }
    return it;
}

void finish(Job* job) {
    job->done = true;
    Py_CLEAR(job->inner);
}

// Turns the outcome of one step of the inner send into this job's outcome: a value to yield,
// or the end (StopIteration) after printing an ordinary failure.
PyObject* settle(Job* job, PySendResult status, PyObject* result) {
    if (status == PYGEN_NEXT) return result;
    if (status == PYGEN_RETURN) {
        Py_XDECREF(result);
        finish(job);
        PyErr_SetNone(PyExc_StopIteration);
        return nullptr;
    }
    finish(job);
    if (!host::error_is_ordinary()) return nullptr;
    host::Ref exc = host::fetch_error();
    if (!console::print_error("[ScreenSender] Send failed: ", exc.get())) return nullptr;
    PyErr_SetNone(PyExc_StopIteration);
    return nullptr;
}

PyObject* step(Job* job, PyObject* value) {
    if (job->done) {
        PyErr_SetString(PyExc_RuntimeError, "cannot reuse already awaited coroutine");
        return nullptr;
    }
    if (job->inner == nullptr) {
        if (value != Py_None) {
            PyErr_SetString(PyExc_TypeError, "can't send non-None value to a just-started coroutine");
            return nullptr;
        }
        PyObject* awaitable = PyObject_CallMethod(job->ws, "send", "O", job->data);
        if (awaitable != nullptr) {
            job->inner = awaitable_iterator(awaitable);
            Py_DECREF(awaitable);
        }
        if (job->inner == nullptr) return settle(job, PYGEN_ERROR, nullptr);
    }
    PyObject* result = nullptr;
    const PySendResult status = PyIter_Send(job->inner, value, &result);
    return settle(job, status, result);
}

PyObject* job_send(PyObject* self, PyObject* value) { return step(reinterpret_cast<Job*>(self), value); }

PyObject* job_next(PyObject* self) { return step(reinterpret_cast<Job*>(self), Py_None); }

PyObject* job_throw(PyObject* self, PyObject* args) {
    Job* job = reinterpret_cast<Job*>(self);
    PyObject* inner_throw = job->inner ? PyObject_GetAttrString(job->inner, "throw") : nullptr;
    if (inner_throw == nullptr) {
        PyErr_Clear();
        // Not started, or the inner iterator takes no throw: raise the error here, as a
        // coroutine does at its current point.
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        if (!PyArg_UnpackTuple(args, "throw", 1, 3, &type, &value, &traceback)) return nullptr;
        finish(job);
        if (PyExceptionInstance_Check(type)) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(type)), type);
        else PyErr_SetObject(type, value);
        return nullptr;
    }
    PyObject* result = PyObject_Call(inner_throw, args, nullptr);
    Py_DECREF(inner_throw);
    if (result != nullptr) return result;
    if (host::error_is(PyExc_StopIteration)) {
        PyErr_Clear();
        return settle(job, PYGEN_RETURN, nullptr);
    }
    return settle(job, PYGEN_ERROR, nullptr);
}

PyObject* job_close(PyObject* self, PyObject*) {
    Job* job = reinterpret_cast<Job*>(self);
    if (job->inner != nullptr) {
        PyObject* result = PyObject_CallMethod(job->inner, "close", nullptr);
        if (result == nullptr) {
            if (!host::error_is(PyExc_AttributeError)) {
                finish(job);
                return nullptr;
            }
            PyErr_Clear();
        }
        Py_XDECREF(result);
    }
    finish(job);
    Py_RETURN_NONE;
}

PyObject* job_await(PyObject* self) { return Py_NewRef(self); }

int job_traverse(PyObject* self, visitproc visit, void* arg) {
    Job* job = reinterpret_cast<Job*>(self);
    Py_VISIT(job->ws);
    Py_VISIT(job->data);
    Py_VISIT(job->inner);
    return 0;
}

int job_clear(PyObject* self) {
    Job* job = reinterpret_cast<Job*>(self);
    Py_CLEAR(job->ws);
    Py_CLEAR(job->data);
    Py_CLEAR(job->inner);
    return 0;
}

void job_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    job_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyMethodDef job_methods[] = {
    {"send", job_send, METH_O, "Sends a value into the job, as coroutine.send does."},
    {"throw", job_throw, METH_VARARGS, "Raises an error inside the job, as coroutine.throw does."},
    {"close", job_close, METH_NOARGS, "Closes the job."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot job_slots[] = {
    {Py_am_await, reinterpret_cast<void*>(job_await)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(job_next)},
    {Py_tp_methods, job_methods},
    {Py_tp_traverse, reinterpret_cast<void*>(job_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(job_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(job_dealloc)},
    {Py_tp_doc, const_cast<char*>("The send job of one message: awaits ws.send(data) and reports a failure.")},
    {0, nullptr},
};

PyType_Spec job_spec = {
    "screen_relay._safe_send",
    sizeof(Job),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    job_slots,
};

}  // namespace

bool initialise() {
    if (g_type != nullptr) return true;
    PyObject* type = PyType_FromSpec(&job_spec);
    if (type == nullptr) return false;
    host::Ref coroutine = host::import_attr("collections.abc", "Coroutine");
    if (!coroutine) {
        Py_DECREF(type);
        return false;
    }
    host::Ref registered(PyObject_CallMethod(coroutine.get(), "register", "O", type));
    if (!registered) {
        Py_DECREF(type);
        return false;
    }
    g_type = reinterpret_cast<PyTypeObject*>(type);  // kept for the life of the process
    return true;
}

PyObject* create(PyObject* ws, PyObject* data) {
    Job* job = PyObject_GC_New(Job, g_type);
    if (job == nullptr) return nullptr;
    job->ws = Py_NewRef(ws);
    job->data = Py_NewRef(data);
    job->inner = nullptr;
    job->done = false;
    PyObject_GC_Track(job);
    return reinterpret_cast<PyObject*>(job);
}

}  // namespace screen_relay::send_job
