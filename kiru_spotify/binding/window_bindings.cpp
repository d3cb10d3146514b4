// _spotify_window, _is_playing_title and _now_playing.
#include "binding/controller.h"
#include "binding/pywinauto_ui_automation.h"
#include "core/play_command.h"
#include "core/spotify_window.h"

namespace kiru {
namespace {

// The window result (handle or None, title). False with an error set.
bool spotify_window(host::Ref& handle, std::string& title) {
    auto api = current_windows_api();
    std::optional<SpotifyWindow> found;
    // Without window facilities there is no Spotify window to find.
    if (api && !guarded_call([&] { found = find_spotify_window(*api); })) return false;
    if (!found) {
        handle = host::Ref::borrow(Py_None);
        title.clear();
        return true;
    }
    handle = host::Ref(PyLong_FromUnsignedLongLong(found->handle));
    title = std::move(found->title);
    return static_cast<bool>(handle);
}

// The now-playing text of the window, "" when it cannot be read. Null only for an error
// that is not ordinary (an interrupt or exit request), which passes on.
host::Ref now_playing(PyObject* win) {
    std::string text;
    if (!guarded_call(
            [&] { text = play::now_playing(reading_pywinauto(), host_element(host::Ref::borrow(win))); }))
        return {};
    return host::str_from(text);
}

PyObject* py_spotify_window(PyObject*, PyObject*) {
    host::Ref handle;
    std::string title;
    if (!spotify_window(handle, title)) return nullptr;
    host::Ref text = host::str_from(title);
    if (!text) return nullptr;
    return PyTuple_Pack(2, handle.get(), text.get());
}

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
    return now_playing(win).release();
}

PyMethodDef window_methods[] = {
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

bool add_window_bindings(PyObject* module) { return PyModule_AddFunctions(module, window_methods) == 0; }

}  // namespace kiru
