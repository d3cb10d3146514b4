// The UI Automation layer as the host's pywinauto package gives it (its "uia" backend),
// imported when a command needs it. GIL held for every call.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <vector>

#include "host/host.h"
#include "platform/ui_automation.h"

namespace kiru {

// An element is the host's own wrapper object. It keeps the name object its last name read
// gave, so that a row's link is the very object the element gave (a str subclass stays one).
// An element of a cached walk holds UI Automation's element with its cached properties; its
// pywinauto wrapper is made only when it is asked for (the row's "el", a press).
class HostElement : public platform::UiElement {
public:
    explicit HostElement(host::Ref object) : object_(std::move(object)) {}
    // The wrapper; throws py::error_already_set when it cannot be made.
    virtual PyObject* object() const { return object_.get(); }
    PyObject* name_read() const { return name_read_.get(); }
    void keep_name(host::Ref name) const { name_read_ = std::move(name); }

protected:
    HostElement() = default;
    mutable host::Ref object_;

private:
    mutable host::Ref name_read_;
};

platform::Element host_element(host::Ref object);
// The host object behind an element of this layer (the element itself: a logic_error for an
// element of another layer).
PyObject* host_object(const platform::Element& element);
const HostElement& as_host_element(const platform::Element& element);

// The layer with pywinauto's Desktop class loaded; null with the import error set when it
// cannot be loaded. Where pywinauto offers its UI Automation object (0.6.x:
// `pywinauto.uia_defines.IUIA()`), listings are read in one cached walk each, whose failure
// is the listing's; otherwise through pywinauto's own calls.
std::unique_ptr<platform::UiAutomation> load_pywinauto();
// The layer for reading elements the host already holds (no desktop of its own).
platform::UiAutomation& reading_pywinauto();

// For a recording of the page (page_recording.cpp): one element of a cached walk as the
// walk read it.
struct CachedReads {
    host::Ref automation;    // pywinauto's UI Automation object (IUIA().iuia)
    host::Ref element;       // UI Automation's element
    host::Ref name;          // the cached name (None where the element has none)
    host::Ref control_type;  // the control type as pywinauto names its id (None where it has no name)
    host::Ref class_name;    // the cached class name
    host::Ref text;          // the Text pattern's document text (the name where that read fails); null
                             // where the element offers no Text pattern
};
// One cached walk of every element below `window` with the play's cache request, or nullopt
// where `automation` has none to make (`offered` false: not this layer's window, or pywinauto
// without its UI Automation object) or the walk failed ordinarily (`offered` true).
std::optional<std::vector<platform::Element>> cached_walk_of_page(platform::UiAutomation& automation,
                                                                  const platform::Element& window, bool& offered);
// The reads of an element that cached_walk_of_page listed (a logic_error for any other).
CachedReads cached_reads(const platform::Element& element);

}  // namespace kiru
