#include "binding/pywinauto_ui_automation.h"

#include <stdexcept>

#include "binding/controller.h"

namespace kiru {
namespace {

host::Ref checked(PyObject* result) {
    if (result == nullptr) throw_host_error();
    return host::Ref(result);
}

std::vector<platform::Element> elements_of(const host::Ref& listed) {
    host::Ref iterator = checked(PyObject_GetIter(listed.get()));
    std::vector<platform::Element> elements;
    while (PyObject* item = PyIter_Next(iterator.get())) elements.push_back(host_element(host::Ref(item)));
    if (PyErr_Occurred()) throw_host_error();
    return elements;
}

class PywinautoUiAutomation final : public platform::UiAutomation {
public:
    explicit PywinautoUiAutomation(host::Ref desktop_class) : desktop_class_(std::move(desktop_class)) {}

    platform::Element window(platform::WindowHandle handle) override {
        if (!desktop_class_) throw std::logic_error("no UI Automation desktop loaded");
        host::Ref no_args = checked(PyTuple_New(0));
        host::Ref backend = checked(Py_BuildValue("{s:s}", "backend", "uia"));
        host::Ref desktop = checked(PyObject_Call(desktop_class_.get(), no_args.get(), backend.get()));
        host::Ref window_method = checked(PyObject_GetAttrString(desktop.get(), "window"));
        host::Ref by_handle = checked(Py_BuildValue("{s:K}", "handle", static_cast<unsigned long long>(handle)));
        return host_element(checked(PyObject_Call(window_method.get(), no_args.get(), by_handle.get())));
    }

    std::vector<platform::Element> descendants(const platform::Element& root) override {
        return elements_of(checked(PyObject_CallMethod(host_object(root), "descendants", nullptr)));
    }

    std::vector<platform::Element> descendants(const platform::Element& root, std::string_view type) override {
        host::Ref method = checked(PyObject_GetAttrString(host_object(root), "descendants"));
        host::Ref no_args = checked(PyTuple_New(0));
        host::Ref type_text = checked(host::str_from(type).release());
        host::Ref filter = checked(Py_BuildValue("{s:O}", "control_type", type_text.get()));
        return elements_of(checked(PyObject_Call(method.get(), no_args.get(), filter.get())));
    }

    std::string name(const platform::Element& element) override {
        host::Ref name = checked(PyObject_CallMethod(host_object(element), "window_text", nullptr));
        if (!PyUnicode_Check(name.get())) {
            PyErr_Format(PyExc_TypeError, "element name must be str, not %.100s", Py_TYPE(name.get())->tp_name);
            throw_host_error();
        }
        std::string text;
        if (!host::utf8_of(name.get(), text)) throw_host_error();
        return text;
    }

    std::string control_type(const platform::Element& element) override {
        host::Ref info = checked(PyObject_GetAttrString(host_object(element), "element_info"));
        host::Ref type = checked(PyObject_GetAttrString(info.get(), "control_type"));
        std::string text;
        if (PyUnicode_Check(type.get()) && !host::utf8_of(type.get(), text)) throw_host_error();
        return text;
    }

    void invoke(const platform::Element& element) override {
        checked(PyObject_CallMethod(host_object(element), "invoke", nullptr));
    }

    void click(const platform::Element& element) override {
        checked(PyObject_CallMethod(host_object(element), "click_input", nullptr));
    }

private:
    host::Ref desktop_class_;
};

}  // namespace

platform::Element host_element(host::Ref object) { return std::make_shared<HostElement>(std::move(object)); }

PyObject* host_object(const platform::Element& element) {
    const auto* host = dynamic_cast<const HostElement*>(element.get());
    if (host == nullptr) throw std::logic_error("an element of another UI Automation layer");
    return host->object();
}

std::unique_ptr<platform::UiAutomation> load_pywinauto() {
    host::Ref desktop_class = host::import_attr("pywinauto", "Desktop");
    if (!desktop_class) return nullptr;
    return std::make_unique<PywinautoUiAutomation>(std::move(desktop_class));
}

platform::UiAutomation& reading_pywinauto() {
    static PywinautoUiAutomation reading{host::Ref()};
    return reading;
}

}  // namespace kiru
