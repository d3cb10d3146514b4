// pybind11's object layer for the glue that is not on a hot path: host calls read as
// Python would write them, and a failed one becomes the CallError the core understands.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>

#include "binding/controller.h"
#include "platform/ui_automation.h"

namespace kiru {

namespace py = pybind11;

// Runs `work`, turning a host error raised in it into a CallError of the same kind.
template <typename Work>
decltype(auto) host_call(Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (py::error_already_set& error) {
        error.restore();
        throw_host_error();
    } catch (const py::builtin_exception& error) {
        error.set_error();
        throw_host_error();
    }
}

// Takes over a new reference; null means the host error that is pending.
template <typename Object = py::object>
Object owned(host::Ref ref) {
    if (!ref) throw py::error_already_set();
    return py::reinterpret_steal<Object>(ref.release());
}

// The result rows of the window's search page as _collect gives them (the walk of
// core/harvest_rules through `automation`). Failures are CallErrors.
py::list harvested_rows(platform::UiAutomation& automation, const platform::Element& window);

// A host text as UTF-8, lone surrogates kept (host::utf8_of).
inline std::string utf8_of(const py::handle& text) {
    std::string out;
    if (!host::utf8_of(text.ptr(), out)) throw py::error_already_set();
    return out;
}

// A new host text from UTF-8.
inline py::str str_of(std::string_view text) { return owned<py::str>(host::str_from(text)); }

// The name of a value's type as the interpreter's messages give it.
inline std::string type_name(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

}  // namespace kiru
