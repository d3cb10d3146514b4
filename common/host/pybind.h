// The host layer for glue written with pybind11's object layer: host calls read as Python
// would write them, and a failed one becomes the HostError the cores understand. GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"

namespace host {

// Runs `work`, turning a host error raised in it (pybind11's error_already_set, or one of
// its own errors such as a failed cast) into a HostError of the same kind. A thread that the
// exit ends inside is parked here (into_host).
template <typename Work>
decltype(auto) host_call(Work&& work) {
    try {
        return into_host(std::forward<Work>(work));
    } catch (pybind11::error_already_set& error) {
        error.restore();
        throw_pending();
    } catch (const pybind11::builtin_exception& error) {
        error.set_error();
        throw_pending();
    }
}

// The entry guard (guarded) for work that uses pybind11: its errors become the host's too.
template <typename Work>
bool guarded_host_call(Work&& work) {
    return guarded([&] { host_call(std::forward<Work>(work)); });
}

// Takes over a new reference; null means the host error that is pending.
template <typename Object = pybind11::object>
Object owned(Ref ref) {
    if (!ref) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<Object>(ref.release());
}

// The operations of pybind11 glue that may run host code, each made inside into_host right at
// the interpreter's call. A daemon thread that the exit ends in host code is parked there,
// before the unwinding reaches a frame that holds pybind11 objects (the callable, its bound
// method, the arguments): pybind11 releases them unconditionally, and a release without the
// GIL while the main thread finalises corrupts the interpreter. host_call's own into_host is
// one frame too far out for that: it stops the unwinding only after its work's frames, with
// their objects, are gone.
inline pybind11::object attr(pybind11::handle object, const char* name) {
    return owned(into_host([&] { return Ref(PyObject_GetAttrString(object.ptr(), name)); }));
}

inline pybind11::object call_with(pybind11::handle callable, const pybind11::tuple& arguments,
                                  const pybind11::dict& keywords) {
    return owned(into_host([&] { return Ref(PyObject_Call(callable.ptr(), arguments.ptr(), keywords.ptr())); }));
}

template <typename... Args>
pybind11::object call(pybind11::handle callable, Args&&... args) {
    return call_with(callable, pybind11::make_tuple(std::forward<Args>(args)...), pybind11::dict());
}

template <typename... Args>
pybind11::object call_method(pybind11::handle object, const char* name, Args&&... args) {
    return call(attr(object, name), std::forward<Args>(args)...);
}

// The next item of a host iterator; a null object at its end.
inline pybind11::object next_of(pybind11::handle iterator) {
    Ref item = into_host([&] { return Ref(PyIter_Next(iterator.ptr())); });
    if (!item && PyErr_Occurred()) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::object>(item.release());
}

// An iterator over a host object (iter()).
inline pybind11::object iter_of(pybind11::handle iterable) {
    return owned(into_host([&] { return Ref(PyObject_GetIter(iterable.ptr())); }));
}

// The host's truth of an object and its value as an index (__bool__, __index__).
inline bool truth_of(pybind11::handle object) {
    const int truth = into_host([&] { return PyObject_IsTrue(object.ptr()); });
    if (truth < 0) throw pybind11::error_already_set();
    return truth != 0;
}
inline Py_ssize_t index_of(pybind11::handle object) {
    Ref number = into_host([&] { return Ref(PyNumber_Index(object.ptr())); });
    if (!number) throw pybind11::error_already_set();
    const Py_ssize_t value = PyLong_AsSsize_t(number.get());
    if (value == -1 && PyErr_Occurred()) throw pybind11::error_already_set();
    return value;
}

// An imported module (import_module), the import run in into_host.
inline pybind11::object import(const char* name) {
    return owned(into_host([&] { return Ref(PyImport_ImportModule(name)); }));
}

// A host text as UTF-8, lone surrogates kept (host::utf8_of).
inline std::string utf8_of(const pybind11::handle& text) {
    std::string out;
    if (!utf8_of(text.ptr(), out)) throw pybind11::error_already_set();
    return out;
}

// A new host text from UTF-8.
inline pybind11::str str_of(std::string_view text) { return owned<pybind11::str>(str_from(text)); }

}  // namespace host
