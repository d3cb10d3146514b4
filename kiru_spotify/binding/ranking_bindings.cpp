// _rank and _choose: the request's tokens made once per call, each host row scored as
// core/ranking.h says (read through host_row), and the first best row chosen by the rule
// play uses (ranking::FirstBest).
// Tests: tests/kiru_spotify/test_similarity_ranking.py.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/host_row.h"
#include "binding/text_api.h"
#include "binding/text_forms.h"
#include "core/ranking.h"

namespace kiru {
namespace {

using host::Ref;

// The request's tokens, from the host's text; false with the host's error set.
bool make_query_tokens(PyObject* query, std::optional<ranking::QueryTokens>& out) {
    std::string normal;
    if (!normal_form_into(query, normal)) return false;
    out.emplace(std::move(normal));
    return true;
}

bool score_row(const ranking::QueryTokens& query, PyObject* row, PyObject* kind, const ranking::KindRule* rule,
               ranking::RowForms& forms, double& score) {
    HostRow host_row(row, kind, rule, forms);
    // A failed read of the row throws the host's error, put back here as it came.
    return host::guarded([&] { score = ranking::row_score(query.set(), host_row); });
}

}  // namespace

bool rank_row(PyObject* query, PyObject* row, PyObject* kind, double& score) {
    if (!host::require_exact_str(query, "_rank", "query")) return false;
    std::optional<ranking::QueryTokens> tokens;
    ranking::RowForms forms;
    return make_query_tokens(query, tokens) && score_row(*tokens, row, kind, nullptr, forms, score);
}

PyObject* choose_row(PyObject* query, PyObject* rows, PyObject* kind) {
    if (!host::require_exact_str(query, "_choose", "query")) return nullptr;
    std::optional<ranking::QueryTokens> tokens;
    if (!make_query_tokens(query, tokens)) return nullptr;
    // A str kind compares without side effects, so it is judged once for all rows.
    ranking::KindRule rule;
    const ranking::KindRule* shared_rule = nullptr;
    if (PyUnicode_CheckExact(kind)) {
        if (!kind_rule_of(kind, rule)) return nullptr;
        shared_rule = &rule;
    }
    ranking::RowForms forms;
    Ref best;
    ranking::FirstBest choice;
    auto consider = [&](PyObject* row) {
        double score = 0.0;
        if (!score_row(*tokens, row, kind, shared_rule, forms, score)) return false;
        if (choice.better(score)) best = Ref::borrow(row);
        return true;
    };
    if (PyList_CheckExact(rows) || PyTuple_CheckExact(rows)) {
        // A custom row mapping may run host code, which may change the list: re-read its
        // size and hold each row while it is scored.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(rows); ++i) {
            Ref row = Ref::borrow(PySequence_Fast_GET_ITEM(rows, i));
            if (!consider(row.get())) return nullptr;
        }
    } else {
        Ref iterator(PyObject_GetIter(rows));
        if (!iterator) return nullptr;
        while (Ref row{PyIter_Next(iterator.get())}) {
            if (!consider(row.get())) return nullptr;
        }
        if (PyErr_Occurred()) return nullptr;
    }
    if (!best) Py_RETURN_NONE;
    return best.release();
}

}  // namespace kiru
