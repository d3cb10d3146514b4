// The host's texts as the text and the ranking glue read and make them. GIL held.
#pragma once

#include <Python.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/text.h"
#include "host/host.h"

namespace kiru {

// Calls f(units, size) with the text's code units in the width the host stores them.
template <typename F>
inline void with_units(PyObject* str, F&& f) {
    const void* data = PyUnicode_DATA(str);
    const auto size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: f(static_cast<const Py_UCS1*>(data), size); break;
        case PyUnicode_2BYTE_KIND: f(static_cast<const Py_UCS2*>(data), size); break;
        default: f(static_cast<const Py_UCS4*>(data), size); break;
    }
}

// The normal form of a text already known to be exactly a str.
inline bool normal_form_into(PyObject* str, std::string& out) {
    if (PyUnicode_READY(str) < 0) return false;
    with_units(str, [&](const auto* units, std::size_t size) { text::normal_form(units, size, out); });
    return true;
}

// Normalises any value the way _norm would: a value that is not exactly a str fails
// with _norm's own type error (row titles and link texts).
inline bool normal_form_as_norm(PyObject* value, std::string& out) {
    return host::require_exact_str(value, "_norm", "s") && normal_form_into(value, out);
}

// A str of ASCII text (normal forms, tokens, the word tables), made without decoding.
inline host::Ref ascii_str(std::string_view text) {
    host::Ref str(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
    if (str) std::memcpy(PyUnicode_1BYTE_DATA(str.get()), text.data(), text.size());
    return str;
}

}  // namespace kiru
