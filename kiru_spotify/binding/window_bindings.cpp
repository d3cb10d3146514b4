// _spotify_window, _is_playing_title and _now_playing. The arguments are taken by the
// interpreter's own parser (its error texts); the answers are made through pybind11's
// object layer, and the core's failures become the host's errors in host::guarded.
#include "backends/pywinauto_ui_automation.h"
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "core/play_command.h"
#include "core/spotify_window.h"

namespace kiru {
namespace {

// (handle, title), or (None, '') when no Spotify window is open.
py::tuple spotify_window() {
    std::optional<SpotifyWindow> found;
    // Without window facilities there is no Spotify window to find.
    if (auto api = current_windows_api()) found = find_spotify_window(*api);
    return host_call([&] {
        if (!found) return py::make_tuple(py::none(), py::str(""));
        return py::make_tuple(found->handle, str_of(found->title));
    });
}

// The now-playing text of the window, '' when it cannot be read; only an error that is not
// ordinary (an interrupt or exit request) passes on.
py::str now_playing(PyObject* win) {
    const std::string text = play::now_playing(reading_pywinauto(), host_element(host::Ref::borrow(win)));
    return host_call([&] { return str_of(text); });
}

// The host object `make` answers, or null with the host's error set.
template <typename Make>
PyObject* guarded_answer(Make&& make) {
    py::object result;
    if (!host::guarded([&] { result = make(); })) return nullptr;
    return result.release().ptr();
}

PyObject* py_spotify_window(PyObject*, PyObject*) { return guarded_answer(spotify_window); }

PyObject* py_is_playing_title(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"t", nullptr};
    PyObject* title = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_is_playing_title", const_cast<char**>(keywords), &title))
        return nullptr;
    if (!host::require_exact_str(title, "_is_playing_title", "t")) return nullptr;
    std::string text;
    if (!host::utf8_of(title, text)) return nullptr;
    return PyBool_FromLong(is_playing_title(text));
}

PyObject* py_now_playing(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"win", nullptr};
    PyObject* win = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_now_playing", const_cast<char**>(keywords), &win))
        return nullptr;
    return guarded_answer([win] { return now_playing(win); });
}

PyMethodDef g_window_methods[] = {
    {"_spotify_window", py_spotify_window, METH_NOARGS,
     "_spotify_window()\n--\n\nSpotify's main window as (handle, title), or (None, '') when none is open."},
    {"_is_playing_title", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_is_playing_title)),
     METH_VARARGS | METH_KEYWORDS,
     "_is_playing_title(t)\n--\n\nWhether a Spotify window title names a playing track (\"Artist - Title\")."},
    {"_now_playing", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_now_playing)),
     METH_VARARGS | METH_KEYWORDS,
     "_now_playing(win)\n--\n\nThe text of the window's now-playing area, '' when it cannot be read."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool add_window_bindings(PyObject* module) { return PyModule_AddFunctions(module, g_window_methods) == 0; }

}  // namespace kiru
