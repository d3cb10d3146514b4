#include "binding/pywinauto_ui_automation.h"

#include <stdexcept>

#include "binding/host_objects.h"

namespace kiru {
namespace {

using namespace pybind11::literals;

std::vector<platform::Element> elements_of(const py::object& listed) {
    std::vector<platform::Element> elements;
    for (py::handle item : listed) elements.push_back(host_element(host::Ref::borrow(item.ptr())));
    return elements;
}

py::object as_object(const platform::Element& element) {
    return py::reinterpret_borrow<py::object>(host_object(element));
}

// Takes a read's answer into this interface's form; a failure there is a MalformedAnswer.
template <typename Work>
decltype(auto) answer(Work&& work) {
    try {
        return host_call(std::forward<Work>(work));
    } catch (const platform::CallError& failure) {
        if (!failure.ordinary()) throw;
        throw platform::MalformedAnswer(failure, std::current_exception());
    }
}

class PywinautoUiAutomation final : public platform::UiAutomation {
public:
    explicit PywinautoUiAutomation(py::object desktop_class) : desktop_class_(std::move(desktop_class)) {}

    platform::Element window(platform::WindowHandle handle) override {
        if (!desktop_class_) throw std::logic_error("no UI Automation desktop loaded");
        return host_call([&] {
            py::object win = desktop_class_("backend"_a = "uia").attr("window")("handle"_a = handle);
            return host_element(host::Ref::borrow(win.ptr()));
        });
    }

    // Iterated as the host's object gives its elements: the walk sees what host code run
    // during it changes in a list it returned.
    void for_each_descendant(const platform::Element& root,
                             const std::function<void(const platform::Element&)>& visit) override {
        py::iterator elements = host_call([&] { return py::iter(as_object(root).attr("descendants")()); });
        while (true) {
            py::object element = host_call([&]() -> py::object {
                PyObject* next = PyIter_Next(elements.ptr());
                if (next == nullptr && PyErr_Occurred()) throw py::error_already_set();
                return py::reinterpret_steal<py::object>(next);
            });
            if (!element) return;
            visit(host_element(host::Ref::borrow(element.ptr())));
        }
    }

    std::vector<platform::Element> descendants(const platform::Element& root, std::string_view type) override {
        return host_call(
            [&] { return elements_of(as_object(root).attr("descendants")("control_type"_a = type)); });
    }

    std::string name(const platform::Element& element) override {
        const HostElement& host = as_host_element(element);
        py::object name = host_call([&]() -> py::object { return as_object(element).attr("window_text")(); });
        return answer([&] {
            if (!py::isinstance<py::str>(name))
                throw py::type_error("element name must be str, not " + type_name(name));
            std::string text = utf8_of(name);
            host.keep_name(host::Ref::borrow(name.ptr()));
            return text;
        });
    }

    std::string control_type(const platform::Element& element) override {
        py::object type = host_call(
            [&]() -> py::object { return as_object(element).attr("element_info").attr("control_type"); });
        return answer([&] { return py::isinstance<py::str>(type) ? utf8_of(type) : std::string(); });
    }

    void invoke(const platform::Element& element) override {
        host_call([&] { as_object(element).attr("invoke")(); });
    }

    void click(const platform::Element& element) override {
        host_call([&] { as_object(element).attr("click_input")(); });
    }

private:
    py::object desktop_class_;
};

}  // namespace

platform::Element host_element(host::Ref object) { return std::make_shared<HostElement>(std::move(object)); }

const HostElement& as_host_element(const platform::Element& element) {
    const auto* host = dynamic_cast<const HostElement*>(element.get());
    if (host == nullptr) throw std::logic_error("an element of another UI Automation layer");
    return *host;
}

PyObject* host_object(const platform::Element& element) { return as_host_element(element).object(); }

std::unique_ptr<platform::UiAutomation> load_pywinauto() {
    host::Ref desktop_class = host::import_attr("pywinauto", "Desktop");
    if (!desktop_class) return nullptr;
    return std::make_unique<PywinautoUiAutomation>(py::reinterpret_steal<py::object>(desktop_class.release()));
}

platform::UiAutomation& reading_pywinauto() {
    static PywinautoUiAutomation reading{py::object()};
    return reading;
}

}  // namespace kiru
