// The setters of the bound classes' number and truth attributes: each takes the host's value
// the way the host's own conversion does (float(), an int's value, truth) and answers SIP's
// `sipErr` (1 with the host's error set, the field unchanged). Need the GIL.
#pragma once

#include <Python.h>

#include <utility>

namespace screen_relay::binding {

template <typename Set>
int set_float(PyObject* value, Set&& set) {
    const double number = PyFloat_AsDouble(value);
    if (number == -1.0 && PyErr_Occurred()) return 1;
    std::forward<Set>(set)(number);
    return 0;
}

template <typename Set>
int set_integer(PyObject* value, Set&& set) {
    const long long number = PyLong_AsLongLong(value);
    if (number == -1 && PyErr_Occurred()) return 1;
    std::forward<Set>(set)(number);
    return 0;
}

template <typename Set>
int set_truth(PyObject* value, Set&& set) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return 1;
    std::forward<Set>(set)(truth != 0);
    return 0;
}

// An attribute that the host may read but not set.
inline int refuse_set(const char* message) {
    PyErr_SetString(PyExc_AttributeError, message);
    return 1;
}

}  // namespace screen_relay::binding
