// Reading a host row's title, links, pos and type for the ranking: dicts directly, any
// other mapping through its own look-ups. Tests: tests/kiru_spotify/test_similarity_ranking.py,
// tests/hostile (rows that raise or change while they are read).
#include "binding/host_row.h"

#include <array>

#include "binding/text_forms.h"
#include "core/text.h"
#include "host/host.h"

namespace kiru {
namespace {

using host::Ref;

// Interned once at load and kept for the process: the row keys and the kind names.
struct RowNames {
    PyObject* title;
    PyObject* links;
    PyObject* pos;
    PyObject* type;
    PyObject* get;
    std::array<PyObject*, ranking::kNameTexts.size()> compared;  // the ranking's kind and type names
    PyObject* no_links;  // the empty tuple, what an absent "links" reads as
};
RowNames g_names;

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
        return Ref(PyObject_CallMethodObjArgs(row, g_names.get, g_names.links, g_names.no_links, nullptr));
    }
    PyObject* value = PyDict_GetItemWithError(row, g_names.links);  // borrowed
    if (value == nullptr) return PyErr_Occurred() ? Ref() : Ref::borrow(g_names.no_links);
    return Ref::borrow(value);
}

bool equals(PyObject* value, PyObject* name, bool& result) {
    const int equal = PyObject_RichCompareBool(value, name, Py_EQ);
    if (equal < 0) return false;
    result = equal != 0;
    return true;
}

PyObject* name_object(ranking::Name name) { return g_names.compared[static_cast<std::size_t>(name)]; }

bool type_adjustment_of(PyObject* type, PyObject* kind, ranking::KindRule rule, double& adjustment) {
    return ranking::kind_adjustment(
        rule, [&](ranking::Name name, bool& equal) { return equals(type, name_object(name), equal); },
        [&](bool& equal) { return equals(type, kind, equal); }, adjustment);
}

// The position penalty with the host's arithmetic: an int or a float directly, anything
// else through the host's multiplication (which gives the host's error for a value that is
// no number).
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
    Ref factor(PyFloat_FromDouble(ranking::kPositionFactor));
    if (!factor) return false;
    Ref product(PyNumber_Multiply(factor.get(), pos));
    if (!product) return false;
    penalty = PyFloat_AsDouble(product.get());
    return !(penalty == -1.0 && PyErr_Occurred());
}

bool append_link_tokens(PyObject* link, ranking::RowForms& f) {
    if (!normal_form_as_norm(link, f.link_normal)) return false;
    f.join_link();
    return true;
}

bool read_link_tokens(PyObject* row, ranking::RowForms& f) {
    f.links_normal.clear();
    Ref links = row_links(row);
    if (!links) return false;
    if (PyList_CheckExact(links.get()) || PyTuple_CheckExact(links.get())) {
        // The size is read again each time: nothing here runs host code, but a list is
        // still never read past its end.
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(links.get()); ++i) {
            Ref link = Ref::borrow(PySequence_Fast_GET_ITEM(links.get(), i));
            if (!append_link_tokens(link.get(), f)) return false;
        }
    } else {
        Ref iterator(PyObject_GetIter(links.get()));
        if (!iterator) return false;
        while (Ref link{PyIter_Next(iterator.get())}) {
            if (!append_link_tokens(link.get(), f)) return false;
        }
        if (PyErr_Occurred()) return false;
    }
    f.links.clear();
    text::append_comparison_tokens(f.links_normal, f.links);
    return true;
}

}  // namespace

bool make_row_names() {
    struct Entry {
        PyObject** slot;
        const char* text;
    };
    const Entry entries[] = {
        {&g_names.title, "title"}, {&g_names.links, "links"}, {&g_names.pos, "pos"},
        {&g_names.type, "type"},   {&g_names.get, "get"},
    };
    for (const Entry& entry : entries) {
        if (*entry.slot == nullptr && (*entry.slot = PyUnicode_InternFromString(entry.text)) == nullptr)
            return false;
    }
    for (std::size_t i = 0; i < ranking::kNameTexts.size(); ++i) {
        PyObject*& slot = g_names.compared[i];
        if (slot != nullptr) continue;
        const std::string_view text = ranking::kNameTexts[i];
        slot = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        if (slot == nullptr) return false;
        PyUnicode_InternInPlace(&slot);
    }
    if (g_names.no_links == nullptr && (g_names.no_links = PyTuple_New(0)) == nullptr) return false;
    return true;
}

bool kind_rule_of(PyObject* kind, ranking::KindRule& rule) {
    return ranking::kind_rule(
        [&](ranking::Name name, bool& equal) { return equals(kind, name_object(name), equal); }, rule);
}

const std::vector<std::string_view>& HostRow::title_tokens() {
    Ref title = row_value(row_, g_names.title);
    if (!title || !normal_form_as_norm(title.get(), f_.title_normal)) host::throw_pending();
    f_.title.clear();
    text::append_comparison_tokens(f_.title_normal, f_.title);
    return f_.title;
}

const std::vector<std::string_view>& HostRow::link_tokens() {
    if (!read_link_tokens(row_, f_)) host::throw_pending();
    return f_.links;
}

double HostRow::position_penalty() {
    Ref pos = row_value(row_, g_names.pos);
    double penalty = 0.0;
    if (!pos || !position_penalty_of(pos.get(), penalty)) host::throw_pending();
    return penalty;
}

double HostRow::type_adjustment() {
    Ref type = row_value(row_, g_names.type);
    if (!type) host::throw_pending();
    ranking::KindRule row_rule;
    if (rule_ != nullptr) {
        row_rule = *rule_;
    } else if (!kind_rule_of(kind_, row_rule)) {
        host::throw_pending();
    }
    double adjustment = 0.0;
    if (!type_adjustment_of(type.get(), kind_, row_rule, adjustment)) host::throw_pending();
    return adjustment;
}

}  // namespace kiru
