// _collect: the result rows of Spotify's search page, read in one walk of the window. The
// walk and the rules of which element makes what are in core/harvest_rules; this file builds
// the host's rows.
#include "backends/pywinauto_ui_automation.h"
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "core/harvest_rules.h"

namespace kiru {
namespace {

// The rows as the host sees them: dicts with title, el, type, pos and links, in that order.
class HostRows final : public harvest::RowSink {
public:
    void start_row(const std::string& title, const platform::Element& button) override {
        host_call([&] {
            py::dict row;
            row["title"] = str_of(title);
            row["el"] = py::handle(host_object(button));
            row["type"] = str_of(harvest::kDefaultType);
            row["pos"] = rows_.size();
            row["links"] = py::list();
            rows_.append(row);
            current_ = std::move(row);
        });
    }

    void add_link(const platform::Element& link, std::string_view name) override {
        host_call([&] {
            // Looked up afresh: host code run during the walk may have removed or replaced
            // the row's links. The name goes in as the element gave it.
            py::object links = current_["links"];
            if (!py::isinstance<py::list>(links))
                throw py::type_error("row links must be list, not " + type_name(links));
            PyObject* given = as_host_element(link).name_read();
            py::object text = given != nullptr ? py::reinterpret_borrow<py::object>(given) : str_of(name);
            py::reinterpret_borrow<py::list>(links).append(text);
        });
    }

    void set_kind(std::string_view kind) override {
        host_call([&] { current_["type"] = str_of(kind); });
    }

    py::list take() { return std::move(rows_); }

private:
    py::list rows_;
    py::dict current_;  // the row that links and kind labels belong to
};

// A raw entry point, for the interpreter's argument-error texts ("_collect() missing required
// argument 'win' (pos 1)"), which pybind11's overload errors would replace.
PyObject* py_collect(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"win", nullptr};
    PyObject* win = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_collect", const_cast<char**>(keywords), &win))
        return nullptr;
    return collect_rows(win).release();
}

PyMethodDef g_harvest_methods[] = {
    {"_collect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_collect)),
     METH_VARARGS | METH_KEYWORDS,
     "_collect(win)\n--\n\nThe result rows of the search page in the window: dicts with title, el, type, pos "
     "and links, in the order of their play buttons."},
    {nullptr, nullptr, 0, nullptr},
};

py::list harvested_rows(platform::UiAutomation& automation, const platform::Element& window) {
    return host_call([&] {
        HostRows rows;
        harvest::collect(automation, window, rows);
        return rows.take();
    });
}

}  // namespace

host::Ref collect_rows(PyObject* win) {
    host::Ref rows;
    host::guarded([&] {
        py::list collected = harvested_rows(reading_pywinauto(), host_element(host::Ref::borrow(win)));
        rows = host::Ref(collected.release().ptr());
    });
    return rows;
}

bool add_harvest_bindings(PyObject* module) { return PyModule_AddFunctions(module, g_harvest_methods) == 0; }

}  // namespace kiru
