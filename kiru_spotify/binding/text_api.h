// The text functions as the rest of the module's glue calls them, with the same argument
// rules and errors as the module attributes of the same names. GIL held; on failure the
// pointer results are null and the bool results false, with the host's error set.
#pragma once

#include <Python.h>

#include <string_view>

namespace kiru {

PyObject* clean_query(PyObject* q);                        // new reference: clean_query(q)
PyObject* normal_form(PyObject* s);                        // new reference: _norm(s)
PyObject* comparison_tokens(PyObject* s);                  // new reference: _tok(s)
bool similarity(PyObject* a, PyObject* b, double& score);  // _sim(a, b)
// _sim's score for two UTF-8 texts of the command: their normal forms made in C++, so that
// only the RapidFuzz scorer, when loaded, is handed host strings (of the normal forms).
bool similarity_of_utf8(std::string_view a, std::string_view b, double& score);
bool rank_row(PyObject* query, PyObject* row, PyObject* kind, double& score);  // _rank
// `rows` is a list, a tuple or any other iterable of rows; the result is the chosen row
// itself or None.
PyObject* choose_row(PyObject* query, PyObject* rows, PyObject* kind);  // new reference: _choose

// Chooses _sim's scorer for the module's lifetime and shows it as the module's `_rf`; once,
// at load. False with an error set.
bool load_similarity_backend(PyObject* module);

}  // namespace kiru
