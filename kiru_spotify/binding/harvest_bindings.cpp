// _collect: the result rows of Spotify's search page, read in one walk of the window. The
// rules of which element makes what are in core/harvest_rules; this file reads the host's
// elements and builds the host's rows.
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "core/harvest_rules.h"

namespace kiru {
namespace {

std::string type_name(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

// Reads an element's control type and name. False when the element is to be skipped (an
// ordinary error while reading: it vanished); any other error passes on.
bool read_element(const py::handle& element, py::object& control_type, py::object& name) {
    try {
        control_type = element.attr("element_info").attr("control_type");
        name = element.attr("window_text")();
        return true;
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return false;
    }
}

py::dict new_row(const std::string& title, const py::handle& element, std::size_t position) {
    py::dict row;
    row["title"] = str_of(title);
    row["el"] = element;
    row["type"] = py::str("track");
    row["pos"] = position;
    row["links"] = py::list();
    return row;
}

py::list rows_of(const py::handle& win) {
    py::list rows;
    harvest::RowRules rules;
    py::dict current;  // the row that links and kind labels belong to
    for (py::handle element : win.attr("descendants")()) {
        py::object control_type, name;
        if (!read_element(element, control_type, name)) continue;
        if (!py::isinstance<py::str>(name))
            throw py::type_error("element name must be str, not " + type_name(name));
        std::string control_type_text = py::isinstance<py::str>(control_type) ? utf8_of(control_type) : "";

        harvest::Decision decision = rules.next(control_type_text, utf8_of(name));
        switch (decision.step) {
            case harvest::Step::StartRow:
                current = new_row(decision.title, element, rows.size());
                rows.append(current);
                break;
            case harvest::Step::AddLink: {
                // Looked up afresh: host code run during the walk may have removed or replaced
                // the row's links. The name goes in as the element gave it.
                py::object links = current["links"];
                if (!py::isinstance<py::list>(links))
                    throw py::type_error("row links must be list, not " + type_name(links));
                py::reinterpret_borrow<py::list>(links).append(name);
                break;
            }
            case harvest::Step::SetKind: current["type"] = str_of(decision.kind); break;
            case harvest::Step::Ignore: break;
        }
    }
    return rows;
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
    try {
        return host::Ref(rows_of(win).release().ptr());
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const py::builtin_exception& error) {
        error.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return {};
}

bool add_harvest_bindings(PyObject* module) { return PyModule_AddFunctions(module, harvest_methods) == 0; }

}  // namespace kiru
