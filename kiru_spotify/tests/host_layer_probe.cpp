// A module for the tests only: the failures of a module's native code, handed to the host
// through the host layer's entry guard (host::guarded), as a Windows build's native calls
// hand theirs (a failed EnumWindows is an operating-system failure). The failures that the
// Linux build's own code makes are all host errors, so only this reaches that translation here.
#include <Python.h>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

namespace {

// fail(kind, text): raises what `kind` of native failure with `text` becomes for the host.
// `text` is a str (as the modules hold a host text: UTF-8, lone surrogates kept) or bytes
// (as a native library may word its message: any bytes at all).
PyObject* fail(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    PyObject* given = nullptr;
    if (!PyArg_ParseTuple(args, "sO:fail", &kind, &given)) return nullptr;
    std::string text;
    if (PyBytes_Check(given)) {
        text.assign(PyBytes_AS_STRING(given), static_cast<size_t>(PyBytes_GET_SIZE(given)));
    } else if (!host::require_exact_str(given, "fail", "text") || !host::utf8_of(given, text)) {
        return nullptr;
    }
    host::guarded([&] {
        using Kind = host::Failure::Kind;
        if (std::strcmp(kind, "operating system") == 0) throw host::Failure(Kind::OperatingSystem, text, 5);
        if (std::strcmp(kind, "ordinary") == 0) throw host::Failure(Kind::Ordinary, text);
        if (std::strcmp(kind, "import") == 0) throw host::Failure(Kind::Import, text);
        if (std::strcmp(kind, "out of memory") == 0) throw std::bad_alloc();
        if (std::strcmp(kind, "std::exception") == 0) throw std::runtime_error(text);
        throw 1;
    });
    return nullptr;
}

// copies_without_gil(exc): how many references to `exc` the copies of a host error held for
// it take when they are made where no GIL is held, as a C++ runtime may copy the exception
// it is handling (MSVC's std::current_exception) on a thread that has let the GIL go.
PyObject* copies_without_gil(PyObject*, PyObject* exc) {
    const host::HostError error(host::Failure::Kind::Ordinary, host::Ref::borrow(exc));
    const Py_ssize_t before = Py_REFCNT(exc);
    std::vector<std::vector<std::exception_ptr>> copies(4);
    PyThreadState* const saved = PyEval_SaveThread();
    std::vector<std::thread> threads;
    for (auto& kept : copies) {
        threads.emplace_back([&error, &kept] {
            for (int i = 0; i < 1000; ++i) kept.push_back(std::make_exception_ptr(error));
        });
    }
    for (auto& thread : threads) thread.join();
    PyEval_RestoreThread(saved);
    const Py_ssize_t taken = Py_REFCNT(exc) - before;
    copies.clear();  // the last copies end here, with the GIL held
    return PyLong_FromSsize_t(taken);
}

PyMethodDef g_methods[] = {
    {"fail", fail, METH_VARARGS, "fail(kind, text): a native failure of that kind, as the host gets it."},
    {"copies_without_gil", copies_without_gil, METH_O,
     "copies_without_gil(exc): the references that copies of a host error made without the GIL take."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "host_layer_probe", nullptr, 0, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_host_layer_probe() { return PyModule_Create(&g_module); }
