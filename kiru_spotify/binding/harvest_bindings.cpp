// _collect: the result rows of Spotify's search page, read in one walk of the window.
#include "binding/controller.h"
#include "core/harvest_rules.h"

namespace kiru {
namespace {

// Reads an element's control type and name. False when the element is to be skipped
// (an ordinary error while reading: it vanished); an error still pending means stop.
bool read_element(PyObject* element, host::Ref& control_type, host::Ref& name) {
    host::Ref info(PyObject_GetAttrString(element, "element_info"));
    if (info) control_type = host::Ref(PyObject_GetAttrString(info.get(), "control_type"));
    if (control_type) name = host::Ref(PyObject_CallMethod(element, "window_text", nullptr));
    if (name) return true;
    if (host::error_is_ordinary()) PyErr_Clear();
    return false;
}

host::Ref new_row(const std::string& title, PyObject* element, Py_ssize_t position) {
    host::Ref title_text = host::str_from(title);
    if (!title_text) return {};
    return host::Ref(Py_BuildValue("{s:O,s:O,s:s,s:n,s:[]}", "title", title_text.get(), "el", element, "type",
                                   "track", "pos", position, "links"));
}

PyObject* py_collect(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"win", nullptr};
    PyObject* win = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_collect", const_cast<char**>(keywords), &win))
        return nullptr;
    return collect_rows(win).release();
}

PyMethodDef harvest_methods[] = {
    {"_collect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_collect)),
     METH_VARARGS | METH_KEYWORDS,
     "_collect(win)\n--\n\nThe result rows of the search page in the window: dicts with title, el, type, pos "
     "and links, in the order of their play buttons."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

host::Ref collect_rows(PyObject* win) {
    host::Ref rows(PyList_New(0));
    if (!rows) return {};
    host::Ref elements(PyObject_CallMethod(win, "descendants", nullptr));
    if (!elements) return {};
    host::Ref iterator(PyObject_GetIter(elements.get()));
    if (!iterator) return {};

    harvest::RowRules rules;
    host::Ref current;  // the row that links and kind labels belong to
    std::string control_type_text, name_text;
    while (PyObject* item = PyIter_Next(iterator.get())) {
        host::Ref element(item);
        host::Ref control_type, name;
        if (!read_element(element.get(), control_type, name)) {
            if (PyErr_Occurred()) return {};
            continue;
        }
        if (!PyUnicode_Check(name.get())) {
            PyErr_Format(PyExc_TypeError, "element name must be str, not %.100s", Py_TYPE(name.get())->tp_name);
            return {};
        }
        control_type_text.clear();
        if (PyUnicode_Check(control_type.get()) && !host::utf8_of(control_type.get(), control_type_text)) return {};
        if (!host::utf8_of(name.get(), name_text)) return {};

        harvest::Decision decision = rules.next(control_type_text, name_text);
        switch (decision.step) {
        case harvest::Step::StartRow:
            current = new_row(decision.title, element.get(), PyList_GET_SIZE(rows.get()));
            if (!current || PyList_Append(rows.get(), current.get()) < 0) return {};
            break;
        case harvest::Step::AddLink: {
            // Looked up afresh: host code run during the walk may have removed or replaced
            // the row's links. The name goes in as the element gave it.
            host::Ref key(PyUnicode_FromString("links"));
            host::Ref links(key ? PyObject_GetItem(current.get(), key.get()) : nullptr);
            if (!links) return {};
            if (!PyList_Check(links.get())) {
                PyErr_Format(PyExc_TypeError, "row links must be list, not %.100s", Py_TYPE(links.get())->tp_name);
                return {};
            }
            if (PyList_Append(links.get(), name.get()) < 0) return {};
            break;
        }
        case harvest::Step::SetKind: {
            host::Ref kind = host::str_from(decision.kind);
            if (!kind || PyDict_SetItemString(current.get(), "type", kind.get()) < 0) return {};
            break;
        }
        case harvest::Step::Ignore:
            break;
        }
    }
    if (PyErr_Occurred()) return {};
    return rows;
}

bool add_harvest_bindings(PyObject* module) { return PyModule_AddFunctions(module, harvest_methods) == 0; }

}  // namespace kiru
