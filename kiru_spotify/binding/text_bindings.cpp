// The word tables and the text functions as module attributes, with raw fast entry points
// (the functions are called per word and per row): the arguments are taken here, the work
// is in text_functions and ranking_bindings. Tests: tests/kiru_spotify/test_text.py,
// test_similarity_ranking.py, tests/hostile (the argument errors).
#include <array>
#include <string_view>

#include "binding/bindings.h"
#include "binding/host_row.h"
#include "binding/text_api.h"
#include "binding/text_forms.h"
#include "core/vocabulary.h"
#include "host/host.h"

namespace kiru {
namespace {

using host::Ref;

// Positional calls, the usual case, are taken directly; every other form goes through the
// interpreter's own parser, so that a wrong count, an unknown or a doubled keyword fail
// with its usual messages.
bool parse_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* format,
                     const char* const* keywords, int count, std::array<PyObject*, 3>& out) {
    // The slots get the caller's own pointers, borrowed, with no tuple or dict built. `count` is
    // at most 3, the size of `out`.
    if (kwnames == nullptr && nargs == count) {
        for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = args[i];
        return true;
    }
    // The parser wants a real tuple and dict, so the flat argument array is repacked.
    // PyTuple_SET_ITEM steals a reference, hence the new one taken for each borrowed argument.
    Ref positional(PyTuple_New(nargs));
    if (!positional) return false;
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(positional.get(), i, Py_NewRef(args[i]));
    // Stays null for a call without keywords, which the parser accepts; such a call comes here
    // only when its positional count is wrong.
    Ref named;
    if (kwnames != nullptr) {
        named = Ref(PyDict_New());
        if (!named) return false;
        // Keyword values follow the positional ones in `args`, in the order of `kwnames`. For
        // `_sim(x, b=y)`, nargs is 1 and kwnames is ("b",), so y is args[1]; the parser then puts
        // x in out[0] and y in out[1].
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
            if (PyDict_SetItem(named.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) return false;
        }
    }
    // The objects stay alive after the tuple and dict go: the caller holds them.
    return PyArg_ParseTupleAndKeywords(positional.get(), named.get(), format, const_cast<char**>(keywords),
                                       &out[0], &out[1], &out[2]) != 0;
}

// The parser walks these up to the null, so each array needs its terminator and as many names as
// its format has "O"s. The order fixes which slot a keyword fills, and the names are what callers
// may write, as the signatures in g_text_methods also show.
constexpr const char* kQueryKeywords[] = {"q", nullptr};
constexpr const char* kTextKeywords[] = {"s", nullptr};
constexpr const char* kPairKeywords[] = {"a", "b", nullptr};
constexpr const char* kRankKeywords[] = {"query", "it", "kind", nullptr};
constexpr const char* kChooseKeywords[] = {"query", "items", "kind", nullptr};

// The pattern of all six entry points: the format's "O"s, the keyword array and the count must
// agree, since the direct path trusts the count and the parser trusts the other two. The text
// after the colon is the function name in the parser's error messages. Type checks are left to the
// function called, because "O" takes any object.
PyObject* clean_query_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "O:clean_query", kQueryKeywords, 1, arg)) return nullptr;
    return clean_query(arg[0]);
}

PyObject* norm_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "O:_norm", kTextKeywords, 1, arg)) return nullptr;
    return normal_form(arg[0]);
}

PyObject* tok_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "O:_tok", kTextKeywords, 1, arg)) return nullptr;
    return comparison_tokens(arg[0]);
}

PyObject* sim_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "OO:_sim", kPairKeywords, 2, arg)) return nullptr;
    double score = 0.0;
    // False means the host's error is already set, so null passes it on; `score` is read only
    // after success.
    if (!similarity(arg[0], arg[1], score)) return nullptr;
    return PyFloat_FromDouble(score);
}

PyObject* rank_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "OOO:_rank", kRankKeywords, 3, arg)) return nullptr;
    double score = 0.0;
    if (!rank_row(arg[0], arg[1], arg[2], score)) return nullptr;
    return PyFloat_FromDouble(score);
}

PyObject* choose_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "OOO:_choose", kChooseKeywords, 3, arg)) return nullptr;
    // Already a new reference, or null with an error set, so it is handed on unchanged.
    return choose_row(arg[0], arg[1], arg[2]);
}

// The method table holds one function pointer type, whatever the real signature. The interpreter
// picks the calling convention from the flags alone, so a function wrapped here must be listed
// with METH_FASTCALL | METH_KEYWORDS, or it would be called with the wrong arguments.
template <typename F>
constexpr PyCFunction fastcall(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Must outlive the module's functions, which point into this table instead of copying it. The
// interpreter splits each doc text at "--\n\n" and offers the first part as the function's
// signature, so that layout has to stay.
PyMethodDef g_text_methods[] = {
    {"clean_query", fastcall(clean_query_attr), METH_FASTCALL | METH_KEYWORDS,
     "clean_query($module, /, q)\n--\n\n"
     "The search text of a spoken request: its words without the filler words, or the\n"
     "request itself, trimmed, when nothing else is left."},
    {"_norm", fastcall(norm_attr), METH_FASTCALL | METH_KEYWORDS,
     "_norm($module, /, s)\n--\n\n"
     "The normal form of a text: the ASCII letter and digit runs of its lowercase form,\n"
     "joined by single spaces."},
    {"_tok", fastcall(tok_attr), METH_FASTCALL | METH_KEYWORDS,
     "_tok($module, /, s)\n--\n\n"
     "The comparison tokens of a text: the words of its normal form without the ignored\n"
     "words, in order, repeats kept."},
    {"_sim", fastcall(sim_attr), METH_FASTCALL | METH_KEYWORDS,
     "_sim($module, /, a, b)\n--\n\n"
     "Similarity of two texts from 0.0 to 100.0, on their normal forms: RapidFuzz's\n"
     "token_set_ratio when it was loaded, else the sequence-matcher ratio (not symmetric)."},
    {"_rank", fastcall(rank_attr), METH_FASTCALL | METH_KEYWORDS,
     "_rank($module, /, query, it, kind)\n--\n\n"
     "Score of one result row against the cleaned request and the kind asked for; higher\n"
     "is better, -999.0 for a row that cannot be compared."},
    {"_choose", fastcall(choose_attr), METH_FASTCALL | METH_KEYWORDS,
     "_choose($module, /, query, items, kind)\n--\n\n"
     "The first of the best-scoring rows (the row itself), or None for no rows."},
    {nullptr, nullptr, 0, nullptr},
};

// Null with an error set on failure. A word listed twice ends up in the set once.
template <std::size_t N>
Ref frozen_word_set(const std::array<std::string_view, N>& words) {
    Ref set(PyFrozenSet_New(nullptr));
    if (!set) return {};
    for (std::string_view word : words) {
        Ref text = ascii_str(word);
        // PySet_Add accepts a frozenset only while it is new and no other code has seen it, so the
        // set is filled completely before it is returned.
        if (!text || PySet_Add(set.get(), text.get()) < 0) return {};
    }
    return set;
}

// A tuple of (marker, kind) pairs in the order of kTypeMark. An early return may drop a partly
// filled tuple, which is fine: its unset slots are null.
Ref type_mark_table() {
    const auto& marks = vocabulary::kTypeMark;
    Ref table(PyTuple_New(static_cast<Py_ssize_t>(marks.size())));
    if (!table) return {};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        Ref marker = ascii_str(marks[i].first), kind = ascii_str(marks[i].second);
        if (!marker || !kind) return {};
        // PyTuple_Pack takes its own references to both strings, while PyTuple_SET_ITEM below
        // takes over the pair's only one, so the pair is not released here.
        PyObject* pair = PyTuple_Pack(2, marker.get(), kind.get());
        if (pair == nullptr) return {};
        PyTuple_SET_ITEM(table.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return table;
}

// A null `value` is a builder's failure with its error still set; testing it first keeps that
// error and lets the calls be chained. PyModule_AddObjectRef takes its own reference, and `value`
// drops its own on return.
bool add_object(PyObject* module, const char* name, Ref value) {
    return value && PyModule_AddObjectRef(module, name, value.get()) == 0;
}

}  // namespace

bool add_text_bindings(PyObject* module) {
    if (!make_row_names()) return false;
    // Frozen sets: the functions read their own compiled tables, so a table that could be
    // changed from outside would only pretend to change what they do.
    if (!add_object(module, "_FILLER", frozen_word_set(vocabulary::kFiller)) ||
        !add_object(module, "_IGNORE", frozen_word_set(vocabulary::kIgnore)) ||
        !add_object(module, "_VARIANT", frozen_word_set(vocabulary::kVariant)) ||
        !add_object(module, "_TYPE_MARK", type_mark_table())) {
        return false;
    }
    // Before the functions are added, so that none can be called through the module until _sim's
    // scorer is settled. A RapidFuzz that merely fails to import is no failure here.
    if (!load_similarity_backend(module)) return false;
    return PyModule_AddFunctions(module, g_text_methods) == 0;
}

}  // namespace kiru
