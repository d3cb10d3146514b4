// A host's result row as the ranking (core/ranking.h) reads it: each part looked up when
// the ranking asks for it, so that a missing key or a value of the wrong type fails where
// the host would expect it to. GIL held; false means the host's error is set.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/ranking.h"

namespace kiru {

// Interns the row keys and the kind names; once, at load.
bool make_row_names();

// The rule of a kind, its comparisons made by the host.
bool kind_rule_of(PyObject* kind, ranking::KindRule& rule);

// `rule` is null when the kind must be judged for each row (a kind that is not a str may
// compare in any way it likes, so it is asked where the rules ask it).
class HostRow {
public:
    HostRow(PyObject* row, PyObject* kind, const ranking::KindRule* rule, ranking::RowForms& forms)
        : row_(row), kind_(kind), rule_(rule), f_(forms) {}

    // As ranking::row_score reads a row; a failure throws the host's error (a HostError).
    const std::vector<std::string_view>& title_tokens();
    const std::vector<std::string_view>& link_tokens();
    double position_penalty();
    double type_adjustment();

private:
    PyObject* row_;
    PyObject* kind_;
    const ranking::KindRule* rule_;
    ranking::RowForms& f_;
};

}  // namespace kiru
