// _rank and _choose: the request's tokens made once per call, each host row scored as
// core/ranking.h says (read through host_row), and the first best row chosen by the rule
// play uses (ranking::FirstBest).
// Tests: tests/kiru_spotify/test_similarity_ranking.py.
#include <string>
#include <string_view>
#include <vector>

#include "binding/host_row.h"
#include "binding/text_api.h"
#include "binding/text_forms.h"
#include "core/ranking.h"
#include "core/text.h"

namespace kiru {
namespace {

using host::Ref;

// The request's tokens, shared by every row it is ranked against.
struct QueryTokens {
    std::string normal;
    std::vector<std::string_view> tokens;
    std::vector<std::string_view> set;
};

bool make_query_tokens(PyObject* query, QueryTokens& out) {
    if (!normal_form_into(query, out.normal)) return false;
    out.tokens.clear();
    text::append_comparison_tokens(out.normal, out.tokens);
    ranking::make_token_set(out.tokens, out.set);
    return true;
}

bool score_row(const QueryTokens& query, PyObject* row, PyObject* kind, const ranking::KindRule* rule,
               RowScratch& s, double& score) {
    HostRow host_row(row, kind, rule, s);
    return ranking::row_score(query.set, host_row, score);
}

}  // namespace

bool rank_row(PyObject* query, PyObject* row, PyObject* kind, double& score) {
    if (!host::require_exact_str(query, "_rank", "query")) return false;
    QueryTokens tokens;
    RowScratch scratch;
    return make_query_tokens(query, tokens) && score_row(tokens, row, kind, nullptr, scratch, score);
}

PyObject* choose_row(PyObject* query, PyObject* rows, PyObject* kind) {
    if (!host::require_exact_str(query, "_choose", "query")) return nullptr;
    QueryTokens tokens;
    if (!make_query_tokens(query, tokens)) return nullptr;
    // A str kind compares without side effects, so it is judged once for all rows.
    ranking::KindRule rule;
    const ranking::KindRule* shared_rule = nullptr;
    if (PyUnicode_CheckExact(kind)) {
        if (!kind_rule_of(kind, rule)) return nullptr;
        shared_rule = &rule;
    }
    RowScratch scratch;
    Ref best;
    ranking::FirstBest choice;
    auto consider = [&](PyObject* row) {
        double score = 0.0;
        if (!score_row(tokens, row, kind, shared_rule, scratch, score)) return false;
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
