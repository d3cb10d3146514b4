// The word tables, the text functions and the ranking as module attributes. The work is
// done by the core (core/text.h, core/sequence_matcher.h, core/ranking.h); this file reads
// the host's objects in the order in which the rules use them, so that a missing key or a
// value of the wrong type fails where the host would expect it to.
// Tests: tests/kiru_spotify/test_text.py, test_similarity_ranking.py, test_similarity_backend.py.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binding/bindings.h"
#include "binding/text_api.h"
#include "core/ranking.h"
#include "core/sequence_matcher.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "host/host.h"

namespace kiru {
namespace {

using host::Ref;

// Interned once at load and kept for the process: the row keys and the kind names.
struct Names {
    PyObject* title;
    PyObject* links;
    PyObject* pos;
    PyObject* type;
    PyObject* get;
    PyObject* token_set_ratio;
    PyObject* song;
    PyObject* track;
    PyObject* artist;
    PyObject* album;
    PyObject* playlist;
    PyObject* no_links;  // the empty tuple, what an absent "links" reads as
};
Names names;

// RapidFuzz's scorer module when it imported at load, else null: the similarity backend,
// chosen once for the module's lifetime.
PyObject* fuzz_module = nullptr;

bool make_names() {
    struct Entry {
        PyObject** slot;
        const char* text;
    };
    const Entry entries[] = {
        {&names.title, "title"},   {&names.links, "links"},   {&names.pos, "pos"},
        {&names.type, "type"},     {&names.get, "get"},       {&names.token_set_ratio, "token_set_ratio"},
        {&names.song, "song"},     {&names.track, "track"},   {&names.artist, "artist"},
        {&names.album, "album"},   {&names.playlist, "playlist"},
    };
    for (const Entry& entry : entries) {
        if (*entry.slot == nullptr && (*entry.slot = PyUnicode_InternFromString(entry.text)) == nullptr) return false;
    }
    if (names.no_links == nullptr && (names.no_links = PyTuple_New(0)) == nullptr) return false;
    return true;
}

Ref ascii_str(std::string_view text) {
    Ref str(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
    if (str) std::memcpy(PyUnicode_1BYTE_DATA(str.get()), text.data(), text.size());
    return str;
}

// The kept words of `request` joined by single spaces, as a str of exactly the width its
// largest character needs, as the host makes them.
PyObject* str_from_kept_words(PyObject* request, const text::CleanedQuery& cleaned) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(cleaned.kept_length), static_cast<Py_UCS4>(cleaned.kept_max));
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

// Calls f(units, size) with the text's code units in the width the host stores them.
template <typename F>
void with_units(PyObject* str, F&& f) {
    const void* data = PyUnicode_DATA(str);
    const auto size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: f(static_cast<const Py_UCS1*>(data), size); break;
        case PyUnicode_2BYTE_KIND: f(static_cast<const Py_UCS2*>(data), size); break;
        default: f(static_cast<const Py_UCS4*>(data), size); break;
    }
}

// The normal form of a text already known to be exactly a str.
bool normal_form_into(PyObject* str, std::string& out) {
    if (PyUnicode_READY(str) < 0) return false;
    with_units(str, [&](const auto* units, std::size_t size) { text::normal_form(units, size, out); });
    return true;
}

// Normalises any value the way _norm would: a value that is not exactly a str fails
// with _norm's own type error (row titles and link texts).
bool normal_form_as_norm(PyObject* value, std::string& out) {
    return host::require_exact_str(value, "_norm", "s") && normal_form_into(value, out);
}

// Positional calls, the usual case, are taken directly; every other form goes through the
// interpreter's own parser, so that a wrong count, an unknown or a doubled keyword fail
// with its usual messages.
bool parse_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* format,
                     const char* const* keywords, int count, std::array<PyObject*, 3>& out) {
    if (kwnames == nullptr && nargs == count) {
        for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = args[i];
        return true;
    }
    Ref positional(PyTuple_New(nargs));
    if (!positional) return false;
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(positional.get(), i, Py_NewRef(args[i]));
    Ref named;
    if (kwnames != nullptr) {
        named = Ref(PyDict_New());
        if (!named) return false;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
            if (PyDict_SetItem(named.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) return false;
        }
    }
    // The objects stay alive after the tuple and dict go: the caller holds them.
    return PyArg_ParseTupleAndKeywords(positional.get(), named.get(), format, const_cast<char**>(keywords),
                                       &out[0], &out[1], &out[2]) != 0;
}

// row[key], with a dict's KeyError when it is missing.
Ref row_value(PyObject* row, PyObject* key) {
    if (!PyDict_CheckExact(row)) return Ref(PyObject_GetItem(row, key));
    PyObject* value = PyDict_GetItemWithError(row, key);  // borrowed
    if (value == nullptr && !PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
    return Ref::borrow(value);
}

// row.get("links", ()): an absent key reads as no links.
Ref row_links(PyObject* row) {
    if (!PyDict_CheckExact(row)) {
        return Ref(PyObject_CallMethodObjArgs(row, names.get, names.links, names.no_links, nullptr));
    }
    PyObject* value = PyDict_GetItemWithError(row, names.links);  // borrowed
    if (value == nullptr) return PyErr_Occurred() ? Ref() : Ref::borrow(names.no_links);
    return Ref::borrow(value);
}

// The request's tokens, made once per call and shared by every row it is ranked against.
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

// Buffers for one row, reused from row to row within a call.
struct RowScratch {
    std::string title_normal;
    std::string link_normal;
    std::string links_normal;  // every link's normal form, joined by single spaces
    std::vector<std::string_view> title;
    std::vector<std::string_view> links;
};

bool equals(PyObject* value, PyObject* name, bool& result) {
    const int equal = PyObject_RichCompareBool(value, name, Py_EQ);
    if (equal < 0) return false;
    result = equal != 0;
    return true;
}

// The kind rule; `kind` is compared with exact, case-sensitive equality.
bool kind_rule_of(PyObject* kind, ranking::KindRule& rule) {
    const std::pair<PyObject*, ranking::KindRule> rules[] = {
        {names.song, ranking::KindRule::TrackOnly},  {names.track, ranking::KindRule::TrackOnly},
        {names.artist, ranking::KindRule::SameType}, {names.album, ranking::KindRule::SameType},
        {names.playlist, ranking::KindRule::SameType},
    };
    bool equal = false;
    for (const auto& [name, value] : rules) {
        if (!equals(kind, name, equal)) return false;
        if (equal) {
            rule = value;
            return true;
        }
    }
    rule = ranking::KindRule::ByType;
    return true;
}

bool type_adjustment_of(PyObject* type, PyObject* kind, ranking::KindRule rule, double& adjustment) {
    bool equal = false;
    switch (rule) {
        case ranking::KindRule::TrackOnly:
            if (!equals(type, names.track, equal)) return false;
            adjustment = ranking::kind_match_adjustment(equal);
            return true;
        case ranking::KindRule::SameType:
            if (!equals(type, kind, equal)) return false;
            adjustment = ranking::kind_match_adjustment(equal);
            return true;
        case ranking::KindRule::ByType: break;
    }
    const std::pair<PyObject*, ranking::RowType> known[] = {
        {names.track, ranking::RowType::Track},
        {names.artist, ranking::RowType::Artist},
        {names.album, ranking::RowType::Album},
        {names.playlist, ranking::RowType::Playlist},
    };
    ranking::RowType row_type = ranking::RowType::Other;
    for (const auto& [name, value] : known) {
        if (!equals(type, name, equal)) return false;
        if (equal) {
            row_type = value;
            break;
        }
    }
    adjustment = ranking::type_adjustment(row_type);
    return true;
}

// 1.2 × pos with the host's arithmetic: an int or a float directly, anything else through
// the host's multiplication (which gives the host's error for a value that is no number).
bool position_penalty_of(PyObject* pos, double& penalty) {
    if (PyFloat_CheckExact(pos)) {
        penalty = ranking::position_penalty(PyFloat_AS_DOUBLE(pos));
        return true;
    }
    if (PyLong_CheckExact(pos) || PyBool_Check(pos)) {
        const double value = PyLong_AsDouble(pos);
        if (value == -1.0 && PyErr_Occurred()) return false;
        penalty = ranking::position_penalty(value);
        return true;
    }
    Ref factor(PyFloat_FromDouble(1.2));
    if (!factor) return false;
    Ref product(PyNumber_Multiply(factor.get(), pos));
    if (!product) return false;
    penalty = PyFloat_AsDouble(product.get());
    return !(penalty == -1.0 && PyErr_Occurred());
}

bool append_link_tokens(PyObject* link, RowScratch& s) {
    if (!normal_form_as_norm(link, s.link_normal)) return false;
    if (s.link_normal.empty()) return true;
    if (!s.links_normal.empty()) s.links_normal.push_back(' ');
    s.links_normal += s.link_normal;
    return true;
}

bool read_link_tokens(PyObject* row, RowScratch& s) {
    s.links_normal.clear();
    Ref links = row_links(row);
    if (!links) return false;
    if (PyList_CheckExact(links.get()) || PyTuple_CheckExact(links.get())) {
        // The size is read again each time: nothing here runs host code, but a list is
        // still never read past its end.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(links.get()); ++i) {
            Ref link = Ref::borrow(PySequence_Fast_GET_ITEM(links.get(), i));
            if (!append_link_tokens(link.get(), s)) return false;
        }
    } else {
        Ref iterator(PyObject_GetIter(links.get()));
        if (!iterator) return false;
        while (Ref link{PyIter_Next(iterator.get())}) {
            if (!append_link_tokens(link.get(), s)) return false;
        }
        if (PyErr_Occurred()) return false;
    }
    s.links.clear();
    text::append_comparison_tokens(s.links_normal, s.links);
    return true;
}

// A host row as the ranking reads it. `rule` is null when the kind must be judged for each
// row (a kind that is not a str may compare in any way it likes, so it is asked where the
// rules ask it).
class HostRow {
public:
    HostRow(PyObject* row, PyObject* kind, const ranking::KindRule* rule, RowScratch& s)
        : row_(row), kind_(kind), rule_(rule), s_(s) {}

    bool title_tokens(const std::vector<std::string_view>*& tokens) {
        Ref title = row_value(row_, names.title);
        if (!title || !normal_form_as_norm(title.get(), s_.title_normal)) return false;
        s_.title.clear();
        text::append_comparison_tokens(s_.title_normal, s_.title);
        tokens = &s_.title;
        return true;
    }
    bool link_tokens(const std::vector<std::string_view>*& tokens) {
        if (!read_link_tokens(row_, s_)) return false;
        tokens = &s_.links;
        return true;
    }
    bool position_penalty(double& penalty) {
        Ref pos = row_value(row_, names.pos);
        return pos && position_penalty_of(pos.get(), penalty);
    }
    bool type_adjustment(double& adjustment) {
        Ref type = row_value(row_, names.type);
        if (!type) return false;
        ranking::KindRule row_rule;
        if (rule_ != nullptr) {
            row_rule = *rule_;
        } else if (!kind_rule_of(kind_, row_rule)) {
            return false;
        }
        return type_adjustment_of(type.get(), kind_, row_rule, adjustment);
    }

private:
    PyObject* row_;
    PyObject* kind_;
    const ranking::KindRule* rule_;
    RowScratch& s_;
};

bool score_row(const QueryTokens& query, PyObject* row, PyObject* kind, const ranking::KindRule* rule,
               RowScratch& s, double& score) {
    HostRow host_row(row, kind, rule, s);
    return ranking::row_score(query.set, host_row, score);
}

template <std::size_t N>
Ref frozen_word_set(const std::array<std::string_view, N>& words) {
    Ref set(PyFrozenSet_New(nullptr));
    if (!set) return {};
    for (std::string_view word : words) {
        Ref text = ascii_str(word);
        if (!text || PySet_Add(set.get(), text.get()) < 0) return {};
    }
    return set;
}

Ref type_mark_table() {
    const auto& marks = vocabulary::kTypeMark;
    Ref table(PyTuple_New(static_cast<Py_ssize_t>(marks.size())));
    if (!table) return {};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        Ref marker = ascii_str(marks[i].first), kind = ascii_str(marks[i].second);
        if (!marker || !kind) return {};
        PyObject* pair = PyTuple_Pack(2, marker.get(), kind.get());
        if (pair == nullptr) return {};
        PyTuple_SET_ITEM(table.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return table;
}

bool add_object(PyObject* module, const char* name, Ref value) {
    return value && PyModule_AddObjectRef(module, name, value.get()) == 0;
}

// Chooses the similarity backend, once: RapidFuzz's scorer when it imports, else the
// sequence matcher. An ordinary import error of any kind selects the matcher; an interrupt
// or exit request during the import is not swallowed.
bool load_similarity_backend(PyObject* module) {
    Ref fuzz(PyImport_ImportModule("rapidfuzz.fuzz"));
    if (!fuzz) {
        if (!host::error_is_ordinary()) return false;
        PyErr_Clear();
    }
    Py_XSETREF(fuzz_module, Py_XNewRef(fuzz.get()));
    return add_object(module, "_rf", fuzz ? fuzz : Ref::borrow(Py_None));
}

constexpr const char* kQueryKeywords[] = {"q", nullptr};
constexpr const char* kTextKeywords[] = {"s", nullptr};
constexpr const char* kPairKeywords[] = {"a", "b", nullptr};
constexpr const char* kRankKeywords[] = {"query", "it", "kind", nullptr};
constexpr const char* kChooseKeywords[] = {"query", "items", "kind", nullptr};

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
    if (!host::require_exact_str(arg[0], "_tok", "s")) return nullptr;
    // Not per-thread buffers: making the list may run a collection, and with it host code
    // that calls _tok again.
    std::string normal;
    std::vector<std::string_view> tokens;
    if (!normal_form_into(arg[0], normal)) return nullptr;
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

PyObject* sim_attr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::array<PyObject*, 3> arg{};
    if (!parse_arguments(args, nargs, kwnames, "OO:_sim", kPairKeywords, 2, arg)) return nullptr;
    double score = 0.0;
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
    return choose_row(arg[0], arg[1], arg[2]);
}

template <typename F>
constexpr PyCFunction fastcall(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef text_methods[] = {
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

bool similarity(PyObject* a, PyObject* b, double& score) {
    if (!host::require_exact_str(a, "_sim", "a") || !host::require_exact_str(b, "_sim", "b")) return false;
    thread_local std::string normal_a, normal_b;
    if (!normal_form_into(a, normal_a) || !normal_form_into(b, normal_b)) return false;
    if (normal_a.empty() || normal_b.empty()) {
        score = 0.0;
        return true;
    }
    if (fuzz_module == nullptr) {
        score = 100.0 * matching::sequence_ratio(normal_a, normal_b);
        return true;
    }
    Ref first = ascii_str(normal_a), second = ascii_str(normal_b);
    if (!first || !second) return false;
    Ref scorer(PyObject_GetAttr(fuzz_module, names.token_set_ratio));
    if (!scorer) return false;
    Ref result(PyObject_CallFunctionObjArgs(scorer.get(), first.get(), second.get(), nullptr));
    if (!result) return false;
    Ref as_float(PyNumber_Float(result.get()));
    if (!as_float) return false;
    score = PyFloat_AS_DOUBLE(as_float.get());
    return true;
}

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
    double best_score = 0.0;
    auto consider = [&](PyObject* row) {
        double score = 0.0;
        if (!score_row(tokens, row, kind, shared_rule, scratch, score)) return false;
        if (!best || score > best_score) {
            best = Ref::borrow(row);
            best_score = score;
        }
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

bool add_text_bindings(PyObject* module) {
    if (!make_names()) return false;
    // Frozen sets: the functions read their own compiled tables, so a table that could be
    // changed from outside would only pretend to change what they do.
    if (!add_object(module, "_FILLER", frozen_word_set(vocabulary::kFiller)) ||
        !add_object(module, "_IGNORE", frozen_word_set(vocabulary::kIgnore)) ||
        !add_object(module, "_VARIANT", frozen_word_set(vocabulary::kVariant)) ||
        !add_object(module, "_TYPE_MARK", type_mark_table())) {
        return false;
    }
    if (!load_similarity_backend(module)) return false;
    return PyModule_AddFunctions(module, text_methods) == 0;
}

}  // namespace kiru
