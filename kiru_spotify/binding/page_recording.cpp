// _record_page(path): Spotify's page as a play reads it, written to a JSON file that the
// tests replay (sim/replay.py; docs/recording-spotify.md). A host developer runs it on
// Windows, where the real page is.
//
// The page is read the way a play reads it: inside the screen-reader scope (Chromium builds
// its accessibility tree only for a screen reader), COM multithreaded, the window found by
// its class and process, and pywinauto's layer with its one cached walk and the play's cache
// request. What that walk does not cache is read once per element: its parent (the tree) and
// whether it offers the Invoke pattern. No handle or pointer goes into the file.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/pywinauto_ui_automation.h"
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "core/page_tree.h"
#include "core/play_command.h"
#include "core/spotify_window.h"

namespace kiru {
namespace {

using namespace pybind11::literals;

constexpr const char* kFormat = "kiru_spotify page recording";
constexpr int kFormatVersion = 1;
// The walk is made again, a play's pause apart, until it lists as many elements twice
// running: the tree fills in once a screen reader is asking, and the page may still be
// filling.
constexpr int kMostWalks = 8;

// The walk that settled, or the last one.
std::vector<platform::Element> settled_walk(platform::WindowsApi& api, platform::UiAutomation& automation,
                                            const platform::Element& window) {
    std::optional<std::size_t> before;
    std::vector<platform::Element> elements;
    for (int walk = 0; walk < kMostWalks; ++walk) {
        if (walk > 0) api.sleep(play::kPollPause);
        bool offered = false;
        std::optional<std::vector<platform::Element>> listed = cached_walk_of_page(automation, window, offered);
        if (!offered)
            throw std::runtime_error(
                "pywinauto offers no UI Automation object (pywinauto.uia_defines.IUIA, pywinauto 0.6.x) to walk "
                "the page with");
        if (!listed) throw std::runtime_error("the Spotify window's tree cannot be read through UI Automation");
        elements = std::move(*listed);
        if (before == elements.size()) break;
        before = elements.size();
    }
    return elements;
}

// The executable's file version (FileVersionMS/LS), through pywin32 as far as it answers:
// None where it cannot be read.
py::object file_version(const std::string& image) {
    try {
        return host_call([&]() -> py::object {
            py::object info = py::module_::import("win32api").attr("GetFileVersionInfo")(str_of(image), "\\");
            unsigned long high = py::int_(info["FileVersionMS"]), low = py::int_(info["FileVersionLS"]);
            return py::str("{}.{}.{}.{}").format(high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
        });
    } catch (const platform::CallError& failure) {
        if (!failure.ordinary()) throw;
        return py::none();
    }
}

py::object pywinauto_version() {
    try {
        return host_call([] { return py::module_::import("pywinauto").attr("__version__"); });
    } catch (const platform::CallError& failure) {
        if (!failure.ordinary()) throw;
        return py::none();
    }
}

// The file name of an executable path: the directories name the user.
std::string file_name(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The page's elements as nested records, the window's children first.
py::list page_elements(const std::vector<platform::Element>& walk, platform::WindowHandle handle) {
    if (walk.empty()) return py::list();
    std::vector<CachedReads> reads;
    reads.reserve(walk.size());
    for (const platform::Element& element : walk) reads.push_back(cached_reads(element));
    return host_call([&] {
        py::object automation = py::reinterpret_borrow<py::object>(reads.front().automation.get());
        py::object walker = automation.attr("ControlViewWalker");
        py::object window = automation.attr("ElementFromHandle")(handle);
        py::object invoke_id = py::module_::import("pywinauto.uia_defines")
                                   .attr("IUIA")()
                                   .attr("UIA_dll")
                                   .attr("UIA_InvokePatternId");
        auto element_of = [&](std::size_t n) {
            return py::reinterpret_borrow<py::object>(reads[n].element.get());
        };

        std::optional<std::size_t> asked_about;
        py::object parent;
        std::vector<std::size_t> parents =
            page_tree::parents_in_tree_order(walk.size(), [&](std::size_t element, std::size_t candidate) {
                if (asked_about != element) {
                    parent = walker.attr("GetParentElement")(element_of(element));
                    asked_about = element;
                }
                py::object other = candidate == page_tree::kWindow ? window : element_of(candidate);
                return py::bool_(parent) && py::bool_(automation.attr("CompareElements")(parent, other));
            });

        auto value = [](const host::Ref& read) {
            return read ? py::reinterpret_borrow<py::object>(read.get()) : py::object(py::none());
        };
        std::vector<py::list> children(walk.size());
        py::list top;
        for (std::size_t n = 0; n < walk.size(); ++n) {
            py::object type = value(reads[n].control_type);
            py::dict record("control_type"_a = type.is_none() ? py::object(py::str("")) : type,
                            "name"_a = value(reads[n].name), "class_name"_a = value(reads[n].class_name),
                            "invoke"_a = py::bool_(element_of(n).attr("GetCurrentPattern")(invoke_id)),
                            "text"_a = value(reads[n].text), "children"_a = children[n]);
            (parents[n] == page_tree::kWindow ? top : children[parents[n]]).append(record);
        }
        return top;
    });
}

// The JSON text, readable where the page's texts allow (UTF-8), else all in \u escapes (a
// lone surrogate has no UTF-8 form).
py::bytes json_of(const py::dict& recording) {
    py::object dumps = py::module_::import("json").attr("dumps");
    try {
        return py::str(dumps(recording, "ensure_ascii"_a = false, "indent"_a = 1) + py::str("\n"))
            .attr("encode")("utf-8");
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_UnicodeEncodeError)) throw;
    }
    return py::str(dumps(recording, "indent"_a = 1) + py::str("\n")).attr("encode")("ascii");
}

// Written beside the target and moved over it, so that no half-written recording is left.
void write_file(const py::object& path, const py::bytes& data) {
    py::module_ os = py::module_::import("os");
    py::object partial = path + py::str(".partial");
    try {
        py::object file = py::module_::import("builtins").attr("open")(partial, "wb");
        try {
            file.attr("write")(data);
        } catch (py::error_already_set&) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        os.attr("replace")(partial, path);
    } catch (py::error_already_set&) {
        if (py::bool_(os.attr("path").attr("exists")(partial))) os.attr("remove")(partial);
        throw;
    }
}

// Inside the screen-reader scope and COM: the recording, written; its number of elements.
py::object record_page(platform::WindowsApi& api, const py::object& path) {
    std::optional<SpotifyWindow> found = find_spotify_window(api);
    if (!found) throw std::runtime_error("no Spotify window is open: open Spotify on the page to record");
    const std::string class_name = api.get_class_name(found->handle);
    const std::string image = api.process_image_name(api.get_window_process_id(found->handle));

    std::unique_ptr<platform::UiAutomation> automation = host::into_host([] { return load_pywinauto(); });
    if (!automation) host::throw_pending();
    platform::Element window = host_call([&] { return automation->window(found->handle); });
    std::vector<platform::Element> walk = settled_walk(api, *automation, window);
    py::list elements = page_elements(walk, found->handle);

    return host_call([&] {
        py::module_ datetime = py::module_::import("datetime");
        py::object now = datetime.attr("datetime").attr("now")(datetime.attr("timezone").attr("utc"));
        py::dict recording(
            "format"_a = kFormat, "version"_a = kFormatVersion,
            "recorded_at"_a = now.attr("isoformat")("timespec"_a = "seconds"),
            "versions"_a = py::dict("pywinauto"_a = pywinauto_version(), "spotify"_a = file_version(image)),
            "window"_a = py::dict("title"_a = str_of(found->title), "class_name"_a = str_of(class_name),
                                  "process"_a = str_of(file_name(image))),
            "elements"_a = elements);
        write_file(path, json_of(recording));
        return py::object(py::int_(walk.size()));
    });
}

// COM for the walk, paired as a play pairs it.
py::object record_with_com(platform::WindowsApi& api, const py::object& path) {
    const bool com = play::com_initialised(api.co_initialize_ex(platform::kCoinitMultithreaded));
    std::exception_ptr failure;
    py::object recorded;
    try {
        recorded = record_page(api, path);
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (com) api.co_uninitialize();
    if (failure) std::rethrow_exception(failure);
    return recorded;
}

HOST_CATCHES_EXIT_UNWINDING py::object record(const py::object& path) {
    std::shared_ptr<platform::WindowsApi> api = current_windows_api();
    std::optional<std::string> platform = host_call([]() -> std::optional<std::string> {
        py::object identifier = owned(platform_identifier());
        if (!py::isinstance<py::str>(identifier)) return std::nullopt;
        return utf8_of(identifier);
    });
    if (!api || !play::runs_on_windows(platform))
        throw std::runtime_error("the page is recorded on Windows, where Spotify runs");

    if (!screen_reader_enter()) host::throw_pending();
    std::exception_ptr failure;
    py::object recorded;
    try {
        recorded = record_with_com(*api, path);
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // As a with block has it: an error of leaving the scope replaces the recording's.
    if (!screen_reader_exit()) host::throw_pending();
    if (failure) std::rethrow_exception(failure);
    return recorded;
}

PyObject* py_record_page(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", nullptr};
    PyObject* path = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_record_page", const_cast<char**>(keywords), &path))
        return nullptr;
    // The path is taken before any work: os.fspath's own error for what is no path.
    host::Ref file_path(PyOS_FSPath(path));
    if (file_path && PyBytes_Check(file_path.get()))
        file_path = host::Ref(PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(file_path.get()),
                                                               PyBytes_GET_SIZE(file_path.get())));
    if (!file_path) return nullptr;
    py::object recorded;
    if (!host::guarded([&] { recorded = record(py::reinterpret_borrow<py::object>(file_path.get())); }))
        return nullptr;
    return recorded.release().ptr();
}

PyMethodDef g_recording_methods[] = {
    {"_record_page", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_record_page)),
     METH_VARARGS | METH_KEYWORDS,
     "_record_page(path)\n--\n\nWalks Spotify's page as a play does and writes it to the JSON file `path` for the "
     "tests' replay; returns the number of elements recorded. The names in it are the user's own."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool add_recording_bindings(PyObject* module) { return PyModule_AddFunctions(module, g_recording_methods) == 0; }

}  // namespace kiru
