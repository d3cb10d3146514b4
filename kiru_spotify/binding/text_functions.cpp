// clean_query, _norm, _tok and _sim on the host's texts: the exact-str checks, the texts'
// code units handed to the core (core/text.h, core/similarity.h) and the results made as
// the host makes its own strings. Called per word and per row, so no pybind11 here.
// Tests: tests/kiru_spotify/test_text.py, test_similarity_backend.py.
#include <string>
#include <string_view>
#include <vector>

#include "binding/text_api.h"
#include "binding/text_forms.h"
#include "core/similarity.h"
#include "core/text.h"
#include "host/host.h"

namespace kiru {
namespace {

using host::Ref;

// Interned once at load and kept for the process.
PyObject* g_token_set_ratio = nullptr;

// RapidFuzz's scorer module when it imported at load, else null: the similarity backend,
// chosen once for the module's lifetime.
PyObject* g_fuzz_module = nullptr;

// The kept words of `request` joined by single spaces, as a str of exactly the width its
// largest character needs, as the host makes them.
PyObject* str_from_kept_words(PyObject* request, const text::CleanedQuery& cleaned) {
    PyObject* str =
        PyUnicode_New(static_cast<Py_ssize_t>(cleaned.kept_length), static_cast<Py_UCS4>(cleaned.kept_max));
    if (str == nullptr) return nullptr;
    const int from_kind = PyUnicode_KIND(request), to_kind = PyUnicode_KIND(str);
    const void* from = PyUnicode_DATA(request);
    void* to = PyUnicode_DATA(str);
    Py_ssize_t at = 0;
    for (const auto& word : cleaned.kept) {
        if (at > 0) PyUnicode_WRITE(to_kind, to, at++, ' ');
        const auto length = static_cast<Py_ssize_t>(word.end - word.begin);
        if (from_kind == to_kind) {
            std::memcpy(static_cast<char*>(to) + at * to_kind,
                        static_cast<const char*>(from) + static_cast<Py_ssize_t>(word.begin) * from_kind,
                        static_cast<std::size_t>(length * to_kind));
        } else {
            for (Py_ssize_t k = 0; k < length; ++k) {
                PyUnicode_WRITE(to_kind, to, at + k,
                                PyUnicode_READ(from_kind, from, static_cast<Py_ssize_t>(word.begin) + k));
            }
        }
        at += length;
    }
    return str;
}

// RapidFuzz's token_set_ratio on two normal forms, looked up on every call as the host
// would, its result read as a float.
bool rapidfuzz_score(std::string_view a, std::string_view b, double& score) {
    Ref first = ascii_str(a), second = ascii_str(b);
    if (!first || !second) return false;
    Ref scorer(PyObject_GetAttr(g_fuzz_module, g_token_set_ratio));
    if (!scorer) return false;
    Ref result(PyObject_CallFunctionObjArgs(scorer.get(), first.get(), second.get(), nullptr));
    if (!result) return false;
    Ref as_float(PyNumber_Float(result.get()));
    if (!as_float) return false;
    score = PyFloat_AS_DOUBLE(as_float.get());
    return true;
}

// With whichever scorer the module loaded.
bool similarity_of_normal_forms(std::string_view normal_a, std::string_view normal_b, double& score) {
    if (g_fuzz_module == nullptr)
        return matching::similarity(normal_a, normal_b, matching::sequence_scorer, score);
    return matching::similarity(normal_a, normal_b, rapidfuzz_score, score);
}

}  // namespace

PyObject* clean_query(PyObject* q) {
    if (!host::require_exact_str(q, "clean_query", "q") || PyUnicode_READY(q) < 0) return nullptr;
    thread_local text::CleanedQuery cleaned;
    with_units(q, [&](const auto* units, std::size_t size) { text::clean_query(units, size, cleaned); });
    if (!cleaned.kept.empty()) return str_from_kept_words(q, cleaned);
    // Nothing but filler words: the request as it was given, only trimmed.
    return PyUnicode_Substring(q, static_cast<Py_ssize_t>(cleaned.trim_begin),
                               static_cast<Py_ssize_t>(cleaned.trim_end));
}

PyObject* normal_form(PyObject* s) {
    if (!host::require_exact_str(s, "_norm", "s")) return nullptr;
    thread_local std::string normal;
    if (!normal_form_into(s, normal)) return nullptr;
    return ascii_str(normal).release();
}

PyObject* comparison_tokens(PyObject* s) {
    if (!host::require_exact_str(s, "_tok", "s")) return nullptr;
    // Not per-thread buffers: making the list may run a collection, and with it host code
    // that calls _tok again.
    std::string normal;
    std::vector<std::string_view> tokens;
    if (!normal_form_into(s, normal)) return nullptr;
    text::append_comparison_tokens(normal, tokens);
    Ref list(PyList_New(static_cast<Py_ssize_t>(tokens.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Ref token = ascii_str(tokens[i]);
        if (!token) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), token.release());
    }
    return list.release();
}

bool similarity(PyObject* a, PyObject* b, double& score) {
    if (!host::require_exact_str(a, "_sim", "a") || !host::require_exact_str(b, "_sim", "b")) return false;
    thread_local std::string normal_a, normal_b;
    if (!normal_form_into(a, normal_a) || !normal_form_into(b, normal_b)) return false;
    return similarity_of_normal_forms(normal_a, normal_b, score);
}

bool similarity_of_utf8(std::string_view a, std::string_view b, double& score) {
    thread_local std::string normal_a, normal_b;
    thread_local std::vector<std::uint32_t> points;
    text::normal_form_of_utf8(a, points, normal_a);
    text::normal_form_of_utf8(b, points, normal_b);
    return similarity_of_normal_forms(normal_a, normal_b, score);
}

// RapidFuzz's scorer when it imports, else the sequence matcher. An ordinary import error
// of any kind selects the matcher; an interrupt or exit request during the import is not
// swallowed.
bool load_similarity_backend(PyObject* module) {
    if (g_token_set_ratio == nullptr &&
        (g_token_set_ratio = PyUnicode_InternFromString("token_set_ratio")) == nullptr)
        return false;
    Ref fuzz(PyImport_ImportModule("rapidfuzz.fuzz"));
    if (!fuzz) {
        if (!host::error_is_ordinary()) return false;
        PyErr_Clear();
    }
    Py_XSETREF(g_fuzz_module, Py_XNewRef(fuzz.get()));
    Ref shown = fuzz ? fuzz : Ref::borrow(Py_None);
    return PyModule_AddObjectRef(module, "_rf", shown.get()) == 0;
}

}  // namespace kiru
