#include "backends/pywinauto_ui_automation.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "binding/host_objects.h"

namespace kiru {
namespace {

using namespace pybind11::literals;

// Host code runs in every call, attribute read and step of an iteration on a host object here;
// each is made through host/pybind.h's operations (host::call, host::attr, ...), so that a
// thread the exit ends in one is parked right there.

std::vector<platform::Element> elements_of(const py::object& listed) {
    std::vector<platform::Element> elements;
    py::object items = host::iter_of(listed);
    while (py::object item = host::next_of(items)) elements.push_back(host_element(host::Ref::borrow(item.ptr())));
    return elements;
}

py::object as_object(const platform::Element& element) {
    return py::reinterpret_borrow<py::object>(host_object(element));
}

// Takes a read's answer into this interface's form; a failure there is a MalformedAnswer.
template <typename Work>
decltype(auto) read_answer(Work&& work) {
    try {
        return host_call(std::forward<Work>(work));
    } catch (const platform::CallError& failure) {
        if (!failure.ordinary()) throw;
        throw platform::MalformedAnswer(failure, std::current_exception());
    }
}

// What a cached walk needs of pywinauto's UI Automation object, looked up once per command.
struct CachedWalks {
    py::object automation;   // IUIA().iuia
    py::object descendants;  // the descendants tree scope
    py::object true_condition;
    py::object request;  // a cache request for name, control type, class name and the Text pattern
    py::object text_pattern_id;
    py::object text_interface;  // IUIAutomationTextPattern
    py::object control_type_property;
    py::object type_ids;      // control type name -> id
    py::object type_names;    // id -> name
    py::object element_info;  // UIAElementInfo
    py::object wrapper;       // UIAWrapper
};

// The layer's account of its calls into Spotify's process, shared with the elements of its
// walks (a row's wrapper is made when it is first asked for, maybe after the layer is gone).
struct Tally {
    platform::CallTally calls;

    // One call into the process that this layer makes itself.
    void call() { ++calls.counted; }
    // One operation left to pywinauto, whose calls the layer cannot count on a real machine.
    void hand_over() { ++calls.uncounted; }
};

// An element of a cached walk: its wrapper is made from UI Automation's element when first
// asked for, as pywinauto makes a wrapper of an element it found.
class CachedElement final : public HostElement {
public:
    CachedElement(std::shared_ptr<const CachedWalks> walks, std::shared_ptr<Tally> tally, py::object element,
                  py::object name, py::object type, py::object class_name, py::object text_pattern)
        : walks_(std::move(walks)),
          tally_(std::move(tally)),
          element_(std::move(element)),
          name_(std::move(name)),
          type_(std::move(type)),
          class_name_(std::move(class_name)),
          text_pattern_(std::move(text_pattern)) {}

    PyObject* object() const override {
        if (!object_) {
            tally_->hand_over();  // pywinauto's wrapper reads the element as it is built
            py::object wrapper = host::call(walks_->wrapper, host::call(walks_->element_info, element_));
            object_ = host::Ref::borrow(wrapper.ptr());
        }
        return object_.get();
    }
    const py::object& cached_name() const { return name_; }
    const py::object& cached_type() const { return type_; }
    // pywinauto 0.6.9's window_text (UIAElementInfo.rich_text): without a class name the
    // name; with one, the Text pattern's document range where the element has the pattern,
    // else the name again. Only that one kind is not answered by the cached name.
    bool name_is_window_text() const { return !host::truth_of(class_name_) || !host::truth_of(text_pattern_); }
    // The document range's text through the cached Text pattern: two calls into the process
    // (the range, its text). Where they fail ordinarily pywinauto answers the name, and so
    // does this.
    py::object range_text() const {
        try {
            return host_call([&]() -> py::object {
                tally_->call();
                py::object range = host::attr(
                    host::call_method(text_pattern_, "QueryInterface", walks_->text_interface), "DocumentRange");
                tally_->call();
                return host::call_method(range, "GetText", -1);
            });
        } catch (const platform::CallError& failure) {
            if (!failure.ordinary()) throw;
            return name_;
        }
    }
    const CachedWalks& walks() const { return *walks_; }
    // What a recording of the page keeps of the element.
    CachedReads reads() const {
        return host_call([&] {
            py::object type = host::call_method(walks_->type_names, "get", type_);
            py::object text = host::truth_of(text_pattern_) ? range_text() : py::object();
            auto ref = [](const py::object& value) {
                return value ? host::Ref::borrow(value.ptr()) : host::Ref();
            };
            return CachedReads{ref(walks_->automation), ref(element_), ref(name_), ref(type),
                               ref(class_name_),        ref(text)};
        });
    }

private:
    std::shared_ptr<const CachedWalks> walks_;
    std::shared_ptr<Tally> tally_;
    py::object element_, name_, type_, class_name_, text_pattern_;
};

// A window: pywinauto's description of it, and its handle for the cached walks.
class WindowElement final : public HostElement {
public:
    WindowElement(host::Ref description, platform::WindowHandle handle)
        : HostElement(std::move(description)), handle_(handle) {}
    platform::WindowHandle handle() const { return handle_; }

private:
    platform::WindowHandle handle_;
};

// The walks' lookups; null where pywinauto does not offer them (an ordinary error cleared)
// and null with `failed` set and the host's error pending for any other error.
std::shared_ptr<const CachedWalks> cached_walks(bool& failed) {
    try {
        return host_call([&] {
            auto walks = std::make_shared<CachedWalks>();
            using host::attr;
            py::object iuia = host::call(attr(host::import("pywinauto.uia_defines"), "IUIA"));
            py::object ids = attr(iuia, "UIA_dll");
            walks->automation = attr(iuia, "iuia");
            walks->descendants = attr(iuia, "tree_scope")["descendants"];
            walks->true_condition = attr(iuia, "true_condition");
            walks->control_type_property = attr(ids, "UIA_ControlTypePropertyId");
            walks->type_ids = attr(iuia, "known_control_types");
            walks->type_names = attr(iuia, "known_control_type_ids");
            walks->element_info = attr(host::import("pywinauto.uia_element_info"), "UIAElementInfo");
            walks->wrapper = attr(host::import("pywinauto.controls.uiawrapper"), "UIAWrapper");
            walks->request = host::call_method(walks->automation, "CreateCacheRequest");
            for (const char* property :
                 {"UIA_NamePropertyId", "UIA_ControlTypePropertyId", "UIA_ClassNamePropertyId"})
                host::call_method(walks->request, "AddProperty", attr(ids, property));
            walks->text_pattern_id = attr(ids, "UIA_TextPatternId");
            walks->text_interface = attr(attr(iuia, "ui_automation_client"), "IUIAutomationTextPattern");
            host::call_method(walks->request, "AddPattern", walks->text_pattern_id);
            return std::shared_ptr<const CachedWalks>(std::move(walks));
        });
    } catch (const host::HostError& error) {
        failed = !error.ordinary();
        if (failed) error.restore();
        return nullptr;
    }
}

class PywinautoUiAutomation final : public platform::UiAutomation {
public:
    PywinautoUiAutomation(py::object desktop_class, std::shared_ptr<const CachedWalks> walks)
        : desktop_class_(std::move(desktop_class)), walks_(std::move(walks)) {}

    // pywinauto's description of the window is resolved only when used (the cached walks use
    // the handle instead): making it calls into no process.
    platform::Element window(platform::WindowHandle handle) override {
        if (!desktop_class_) throw std::logic_error("no UI Automation desktop loaded");
        return host_call([&]() -> platform::Element {
            py::object desktop = host::call_with(desktop_class_, py::tuple(), py::dict("backend"_a = "uia"));
            py::object win =
                host::call_with(host::attr(desktop, "window"), py::tuple(), py::dict("handle"_a = handle));
            return std::make_shared<WindowElement>(host::Ref::borrow(win.ptr()), handle);
        });
    }

    // One cached walk where there is one. Otherwise iterated as the host's object gives its
    // elements: the walk sees what host code run during it changes in a list it returned.
    void for_each_descendant(const platform::Element& root,
                             const std::function<void(const platform::Element&)>& visit) override {
        for_each_descendant_of(root, {}, visit);
    }

    // The cached walk's condition names the types (an Or of them), so the other elements never
    // reach the client, saving their element and cached reads. Empty: every element.
    void for_each_descendant_of(const platform::Element& root, const std::vector<std::string_view>& control_types,
                                const std::function<void(const platform::Element&)>& visit) override {
        if (std::optional<std::vector<platform::Element>> cached = cached_walk(root, control_types)) {
            for (const platform::Element& element : *cached) visit(element);
            return;
        }
        tally_->hand_over();
        py::object elements =
            host_call([&] { return host::iter_of(host::call_method(as_object(root), "descendants")); });
        while (true) {
            py::object element = host_call([&] { return host::next_of(elements); });
            if (!element) return;
            visit(host_element(host::Ref::borrow(element.ptr())));
        }
    }

    std::vector<platform::Element> descendants(const platform::Element& root, std::string_view type) override {
        if (std::optional<std::vector<platform::Element>> cached = cached_walk(root, {type})) return *cached;
        tally_->hand_over();
        return host_call([&] {
            return elements_of(host::call_with(host::attr(as_object(root), "descendants"), py::tuple(),
                                               py::dict("control_type"_a = type)));
        });
    }

    std::string name(const platform::Element& element) override {
        const HostElement& host = as_host_element(element);
        const auto* cached = dynamic_cast<const CachedElement*>(&host);
        py::object name = host_call([&]() -> py::object {
            if (cached != nullptr && cached->name_is_window_text())
                return cached->cached_name().is_none() ? py::str("") : cached->cached_name();
            if (cached != nullptr) return cached->range_text();
            tally_->hand_over();
            return host::call_method(as_object(element), "window_text");
        });
        return read_answer([&] {
            if (!py::isinstance<py::str>(name))
                throw py::type_error("element name must be str, not " + type_name(name));
            std::string text = utf8_of(name);
            host.keep_name(host::Ref::borrow(name.ptr()));
            return text;
        });
    }

    std::string control_type(const platform::Element& element) override {
        const auto* cached = dynamic_cast<const CachedElement*>(&as_host_element(element));
        py::object type = host_call([&]() -> py::object {
            if (cached != nullptr)
                return host::call_method(cached->walks().type_names, "get", cached->cached_type());
            tally_->hand_over();
            return host::attr(host::attr(as_object(element), "element_info"), "control_type");
        });
        return read_answer([&] { return py::isinstance<py::str>(type) ? utf8_of(type) : std::string(); });
    }

    void invoke(const platform::Element& element) override {
        tally_->hand_over();
        host_call([&] { host::call_method(as_object(element), "invoke"); });
    }

    void click(const platform::Element& element) override {
        tally_->hand_over();
        host_call([&] { host::call_method(as_object(element), "click_input"); });
    }

    std::optional<platform::CallTally> calls_made() const override { return tally_->calls; }

    // The harvest's cached walk without its filter, for a recording of the page.
    std::optional<std::vector<platform::Element>> walk_of_page(const platform::Element& root, bool& offered) {
        offered = walks_ && dynamic_cast<const WindowElement*>(&as_host_element(root)) != nullptr;
        try {
            return cached_walk(root, {});
        } catch (const platform::CallError& failure) {
            if (!failure.ordinary()) throw;
            return std::nullopt;  // the recording says that the tree cannot be read
        }
    }

private:
    // One cached walk of the window's descendants (of some control types, or all): the window
    // resolved from its handle, then a single FindAllBuildCache, the walk's only two calls
    // into the process (conditions, the array and its cached reads, the Text pattern among
    // them, stay in the client), each counted as it is made. Nothing where no such walk can be
    // made (the root is not a window of this layer, pywinauto offers no UI Automation object):
    // the caller then takes pywinauto's own way. A walk that fails is the listing's failure:
    // walking the window again through pywinauto's FindAll would double the cost of a failing
    // listing (and of one that hangs before it fails), and FindAll swallows the error.
    std::optional<std::vector<platform::Element>> cached_walk(const platform::Element& root,
                                                              const std::vector<std::string_view>& types) {
        const auto* window = dynamic_cast<const WindowElement*>(&as_host_element(root));
        if (!walks_ || window == nullptr) return std::nullopt;
        return host_call([&] {
            using host::call_method;
            const CachedWalks& walks = *walks_;
            py::object condition = walks.true_condition;
            for (std::size_t n = 0; n < types.size(); ++n) {
                py::object of_type = call_method(walks.automation, "CreatePropertyCondition",
                                                 walks.control_type_property, walks.type_ids[str_of(types[n])]);
                condition =
                    n == 0 ? of_type : call_method(walks.automation, "CreateOrCondition", condition, of_type);
            }
            tally_->call();
            py::object top = call_method(walks.automation, "ElementFromHandle", window->handle());
            tally_->call();
            py::object found = call_method(top, "FindAllBuildCache", walks.descendants, condition, walks.request);
            const Py_ssize_t length = host::index_of(host::attr(found, "Length"));
            if (length < 0) throw py::value_error("element array length must not be negative");
            std::vector<platform::Element> elements;
            // The array is read element by element: a length it cannot back fails at GetElement.
            elements.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(length, kReservedElements)));
            for (Py_ssize_t n = 0; n < length; ++n) {
                py::object element = call_method(found, "GetElement", n);
                elements.push_back(std::make_shared<CachedElement>(
                    walks_, tally_, element, host::attr(element, "CachedName"),
                    host::attr(element, "CachedControlType"), host::attr(element, "CachedClassName"),
                    call_method(element, "GetCachedPattern", walks.text_pattern_id)));
            }
            return elements;
        });
    }

    static constexpr Py_ssize_t kReservedElements = 4096;

    py::object desktop_class_;
    std::shared_ptr<const CachedWalks> walks_;
    std::shared_ptr<Tally> tally_ = std::make_shared<Tally>();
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
    bool failed = false;
    std::shared_ptr<const CachedWalks> walks = cached_walks(failed);
    if (failed) return nullptr;
    return std::make_unique<PywinautoUiAutomation>(py::reinterpret_steal<py::object>(desktop_class.release()),
                                                   std::move(walks));
}

platform::UiAutomation& reading_pywinauto() {
    static PywinautoUiAutomation reading{py::object(), nullptr};
    return reading;
}

std::optional<std::vector<platform::Element>> cached_walk_of_page(platform::UiAutomation& automation,
                                                                  const platform::Element& window, bool& offered) {
    auto* layer = dynamic_cast<PywinautoUiAutomation*>(&automation);
    offered = false;
    if (layer == nullptr) return std::nullopt;
    return layer->walk_of_page(window, offered);
}

CachedReads cached_reads(const platform::Element& element) {
    const auto* cached = dynamic_cast<const CachedElement*>(&as_host_element(element));
    if (cached == nullptr) throw std::logic_error("an element that no cached walk listed");
    return cached->reads();
}

}  // namespace kiru
