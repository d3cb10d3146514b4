// play: one song request from the spoken text to a verified playing track, answered with
// one reply {"ok", "message", "title"}.
#include <algorithm>
#include <vector>

#include "binding/controller.h"
#include "binding/text_api.h"
#include "core/debug_listing.h"
#include "core/harvest_rules.h"
#include "core/result_wait.h"
#include "core/search_link.h"
#include "core/spotify_window.h"

namespace kiru {
namespace {

constexpr double kLockWait = 1.0;
constexpr double kPollPause = 0.6;
constexpr double kConvincingScore = 40.0;
constexpr double kPlaybackCheck = 9.0;
constexpr double kSameTitle = 70.0;
constexpr std::size_t kListedRows = 5;

constexpr char kAskForName[] = "❌ Kaunsa gaana chalana hai? Naam batao.";
constexpr char kNotWindows[] = "❌ Spotify control sirf Windows par.";
constexpr char kBusy[] = "⏳ Spotify ka pichla kaam chal raha hai — thodi der baad try karo.";
constexpr char kNoUiAutomation[] = "❌ `pip install pywinauto` chahiye (Spotify control ke liye).";
constexpr char kNotInstalled[] =
    "❌ Spotify installed nahi mila (spotify: link khul nahi raha). Microsoft Store se Spotify install karo.";
constexpr char kNoResultsHead[] = "⚠️ Spotify khula par '";
constexpr char kNoResultsTail[] =
    "' ke search result nahi mile (login/internet check karo). Search page khula hai — wahan se chala sakte ho.";
constexpr char kPlaying[] = "▶️ Spotify par chal raha hai: ";
constexpr char kNotStartedHead[] = "⚠️ '";
constexpr char kNotStartedTail[] =
    "' ka Play dabaya par gaana shuru hota nahi dikha (ad chal raha ho sakta hai ya Spotify free limit).";
constexpr char kErrorHead[] = "❌ Spotify error: ";

PyObject* play_lock = nullptr;  // _lock

bool set_reply(PyObject* reply, const char* key, PyObject* value) {
    return value != nullptr && PyDict_SetItemString(reply, key, value) == 0;
}

bool set_message(PyObject* reply, std::string_view text) {
    host::Ref message = host::str_from(text);
    return set_reply(reply, "message", message.get());
}

// head + text + tail, where text is a host str.
host::Ref framed(std::string_view head, PyObject* text, std::string_view tail) {
    host::Ref left = host::str_from(head), right = host::str_from(tail);
    if (!left || !right) return {};
    host::Ref partial(PyUnicode_Concat(left.get(), text));
    if (!partial) return {};
    return host::Ref(PyUnicode_Concat(partial.get(), right.get()));
}

// An ordinary error is dropped and the command goes on; false when one that is not
// ordinary is pending and must pass on.
bool drop_if_ordinary() {
    if (!host::error_is_ordinary()) return false;
    PyErr_Clear();
    return true;
}

bool equal_text(PyObject* a, PyObject* b, bool& equal) {
    int result = PyObject_RichCompareBool(a, b, Py_EQ);
    equal = result == 1;
    return result >= 0;
}

// Everything one call works with, under the lock.
struct Command {
    std::shared_ptr<platform::WindowsApi> api;
    PyObject* reply;
    host::Ref query;  // the cleaned search text
    PyObject* kind;
    double timeout;
    host::Ref desktop_class;  // pywinauto's Desktop
    std::string title_before;
    host::Ref win;            // the Spotify window as UI Automation sees it
    host::Ref rows;

    bool now(double& seconds) { return guarded_call([&] { seconds = api->now(); }); }
    bool pause() { return guarded_call([&] { api->sleep(kPollPause); }); }
};

// How many per-row play buttons the window shows; `win` becomes the window object as soon
// as it is built, even when the count then fails.
bool count_play_buttons(Command& command, PyObject* handle, int& count) {
    count = 0;
    host::Ref no_args(PyTuple_New(0));
    host::Ref backend(Py_BuildValue("{s:s}", "backend", "uia"));
    if (!no_args || !backend) return false;
    host::Ref desktop(PyObject_Call(command.desktop_class.get(), no_args.get(), backend.get()));
    if (!desktop) return false;
    host::Ref window_method(PyObject_GetAttrString(desktop.get(), "window"));
    host::Ref by_handle(Py_BuildValue("{s:O}", "handle", handle));
    if (!window_method || !by_handle) return false;
    host::Ref win(PyObject_Call(window_method.get(), no_args.get(), by_handle.get()));
    if (!win) return false;
    command.win = win;
    host::Ref descendants(PyObject_GetAttrString(win.get(), "descendants"));
    host::Ref buttons_only(Py_BuildValue("{s:s}", "control_type", "Button"));
    if (!descendants || !buttons_only) return false;
    host::Ref buttons(PyObject_Call(descendants.get(), no_args.get(), buttons_only.get()));
    if (!buttons) return false;
    host::Ref iterator(PyObject_GetIter(buttons.get()));
    if (!iterator) return false;
    std::string name_text;
    while (PyObject* item = PyIter_Next(iterator.get())) {
        host::Ref button(item);
        host::Ref name(PyObject_CallMethod(button.get(), "window_text", nullptr));
        if (!name) return false;
        if (!PyUnicode_Check(name.get())) {
            PyErr_Format(PyExc_TypeError, "element name must be str, not %.100s", Py_TYPE(name.get())->tp_name);
            return false;
        }
        if (!host::utf8_of(name.get(), name_text)) return false;
        if (harvest::counts_as_play_button(name_text)) ++count;
    }
    return !PyErr_Occurred();
}

// Polls until a harvested row is convincing or the deadline passes; `rows` is the last
// harvest. False with an error set.
bool wait_for_results(Command& command) {
    command.rows = host::Ref(PyList_New(0));
    if (!command.rows) return false;
    double now = 0;
    if (!command.now(now)) return false;
    const double end = now + command.timeout;
    ReadinessCount readiness;
    while (true) {
        if (!command.now(now)) return false;
        if (!(now < end)) return true;
        if (!command.pause()) return false;
        host::Ref handle;
        std::string ignored_title;
        if (!spotify_window(handle, ignored_title)) return false;
        if (handle.get() == Py_None) continue;
        int buttons = 0;
        if (!count_play_buttons(command, handle.get(), buttons)) {
            if (!drop_if_ordinary()) return false;
            buttons = 0;
        }
        if (!command.now(now)) return false;
        if (!readiness.harvest_now(buttons, now > end - ReadinessCount::kFinalStretch)) continue;
        host::Ref rows = collect_rows(command.win.get());
        if (!rows) {
            if (!drop_if_ordinary()) return false;
            rows = host::Ref(PyList_New(0));
            if (!rows) return false;
        }
        command.rows = rows;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows.get()); ++i) {
            double score = 0;
            if (!rank_row(command.query.get(), PyList_GET_ITEM(rows.get(), i), command.kind, score)) return false;
            if (score > kConvincingScore) return true;
        }
        readiness.unsettle();
    }
}

bool text_of(PyObject* value, std::string& out) {
    host::Ref text(PyObject_Str(value));
    return text && host::utf8_of(text.get(), out);
}

// With KIRU_DEBUG set to anything but "", the best rows, one line each, before the press.
bool print_debug_listing(Command& command) {
    host::Ref environment = host::import_attr("os", "environ");
    if (!environment) return false;
    host::Ref setting(PyObject_CallMethod(environment.get(), "get", "s", "KIRU_DEBUG"));
    if (!setting) return false;
    int on = PyObject_IsTrue(setting.get());
    if (on <= 0) return on == 0;

    PyObject* rows = command.rows.get();
    std::vector<std::pair<double, Py_ssize_t>> order;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows); ++i) {
        double score = 0;
        if (!rank_row(command.query.get(), PyList_GET_ITEM(rows, i), command.kind, score)) return false;
        order.emplace_back(score, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t n = 0; n < order.size() && n < kListedRows; ++n) {
        PyObject* row = PyList_GET_ITEM(rows, order[n].second);
        double score = 0;
        if (!rank_row(command.query.get(), row, command.kind, score)) return false;
        host::Ref type(PyObject_GetItem(row, host::str_from("type").get()));
        host::Ref title(PyObject_GetItem(row, host::str_from("title").get()));
        std::string type_text, title_text;
        if (!type || !title || !text_of(type.get(), type_text) || !text_of(title.get(), title_text)) return false;
        if (!host::print_line(debug_listing_line(score, type_text, title_text))) return false;
    }
    return true;
}

// The row's default action; a real click where the element offers none.
bool press(PyObject* element) {
    host::Ref invoked(PyObject_CallMethod(element, "invoke", nullptr));
    if (invoked) return true;
    if (!drop_if_ordinary()) return false;
    return static_cast<bool>(host::Ref(PyObject_CallMethod(element, "click_input", nullptr)));
}

bool similar(PyObject* title, PyObject* now_playing_text, bool& same) {
    double score = 0;
    if (!similarity(title, now_playing_text, score)) return false;
    same = score >= kSameTitle;
    return true;
}

// Chooses the row, presses it and watches the window until the track plays or 9 s pass.
bool play_chosen_row(Command& command) {
    host::Ref pick(choose_row(command.query.get(), command.rows.get(), command.kind));
    if (!pick) return false;
    host::Ref title(PyObject_GetItem(pick.get(), host::str_from("title").get()));
    if (!title) return false;
    host::Ref element(PyObject_GetItem(pick.get(), host::str_from("el").get()));
    if (!element) return false;
    if (!print_debug_listing(command)) return false;

    host::Ref np_before = now_playing(command.win.get());
    if (!np_before || !press(element.get())) return false;

    double now = 0;
    if (!command.now(now)) return false;
    const double check_end = now + kPlaybackCheck;
    std::string now_title;
    host::Ref np_now = host::str_from("");
    if (!np_now) return false;
    while (true) {
        if (!command.now(now)) return false;
        if (!(now < check_end)) break;
        if (!command.pause()) return false;
        host::Ref ignored_handle;
        if (!spotify_window(ignored_handle, now_title)) return false;
        np_now = now_playing(command.win.get());
        if (!np_now) return false;

        bool same_np = false;
        if (!equal_text(np_now.get(), np_before.get(), same_np)) return false;
        bool changed = (now_title != command.title_before && is_playing_title(now_title)) ||
                       (PyUnicode_GET_LENGTH(np_now.get()) > 0 && !same_np);
        bool matches = false;
        if (PyUnicode_GET_LENGTH(np_now.get()) > 0 && !similar(title.get(), np_now.get(), matches)) return false;
        if (changed || (matches && is_playing_title(now_title))) break;
    }

    bool verified = false;
    if (is_playing_title(now_title)) {
        bool same_np = false;
        if (!equal_text(np_now.get(), np_before.get(), same_np)) return false;
        verified = !same_np;
        if (!verified && !similar(title.get(), np_now.get(), verified)) return false;
        verified = verified || now_title != command.title_before;
    }

    if (verified) {
        host::Ref shown = host::str_from(now_title);
        host::Ref message = shown ? framed(kPlaying, shown.get(), "") : host::Ref();
        return message && set_reply(command.reply, "ok", Py_True) &&
               set_reply(command.reply, "message", message.get()) && set_reply(command.reply, "title", shown.get());
    }
    host::Ref message = framed(kNotStartedHead, title.get(), kNotStartedTail);
    return message && set_reply(command.reply, "ok", Py_False) &&
           set_reply(command.reply, "message", message.get()) && set_reply(command.reply, "title", title.get());
}

// The screen-reader scope is left on every way out; an error of leaving it takes the place
// of the one that ended the scope, as a `with` block would have it.
bool inside_screen_reader_scope(Command& command) {
    if (!screen_reader_enter()) return false;
    bool done = wait_for_results(command);
    if (done) {
        if (PyList_GET_SIZE(command.rows.get()) == 0) {
            host::Ref message = framed(kNoResultsHead, command.query.get(), kNoResultsTail);
            done = set_reply(command.reply, "message", message.get());
        } else {
            done = play_chosen_row(command);
        }
    }
    host::Ref ended_by = done ? host::Ref() : host::fetch_error();
    if (!screen_reader_exit()) {
        if (ended_by) {
            host::Ref exit_error = host::fetch_error();
            PyException_SetContext(exit_error.get(), ended_by.release());
            host::restore_error(std::move(exit_error));
        }
        return false;
    }
    host::restore_error(std::move(ended_by));
    return done;
}

// Steps under the lock. True when the reply is complete; false with an error set.
bool run_locked(Command& command, bool& com) {
    if (!guarded_call([&] { com = command.api->co_initialize(); }) && !drop_if_ordinary()) return false;

    command.desktop_class = load_ui_automation_desktop();
    if (!command.desktop_class) {
        if (!drop_if_ordinary()) return false;
        return set_message(command.reply, kNoUiAutomation);
    }

    host::Ref ignored_handle;
    if (!spotify_window(ignored_handle, command.title_before)) return false;

    // Strict UTF-8: a lone surrogate has no encoding and must not become a garbled link.
    Py_ssize_t query_size = 0;
    const char* query_text = PyUnicode_AsUTF8AndSize(command.query.get(), &query_size);
    if (query_text == nullptr) return false;
    const std::string link = spotify_search_link({query_text, static_cast<std::size_t>(query_size)});
    if (!guarded_call([&] { command.api->shell_open(link); })) {
        if (!host::error_is(PyExc_OSError)) return false;
        PyErr_Clear();
        return set_message(command.reply, kNotInstalled);
    }
    return inside_screen_reader_scope(command);
}

bool take_play_lock(bool& taken) {
    host::Ref acquired(PyObject_CallMethod(play_lock, "acquire", "Od", Py_True, kLockWait));
    if (!acquired) return false;
    taken = acquired.get() == Py_True;
    return true;
}

// COM uninitialisation and the lock's release, keeping whatever error is pending. An
// ordinary error of the uninitialisation is ignored; an interrupt or exit request raised
// in it still reaches the caller once the lock is free.
void clean_up(Command& command, bool com) {
    host::Ref pending = host::fetch_error();
    if (com && !guarded_call([&] { command.api->co_uninitialize(); })) {
        host::Ref request = host::fetch_error();
        if (!pending && !PyErr_GivenExceptionMatches(request.get(), PyExc_Exception)) pending = std::move(request);
    }
    host::Ref released(PyObject_CallMethod(play_lock, "release", nullptr));
    if (!released) PyErr_WriteUnraisable(play_lock);
    host::restore_error(std::move(pending));
}

// The catch-all: an ordinary error becomes the reply "❌ Spotify error: Type: text".
bool report_error(PyObject* reply) {
    if (!host::error_is_ordinary()) return false;
    host::Ref error = host::fetch_error();
    std::string text = kErrorHead + host::exception_type_name(error.get()) + ": " + host::exception_text(error.get());
    return set_message(reply, text);
}

PyObject* py_play(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"query", "kind", "timeout", nullptr};
    PyObject* query = nullptr;
    PyObject* kind = nullptr;
    PyObject* timeout_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:play", const_cast<char**>(keywords), &query, &kind,
                                     &timeout_arg))
        return nullptr;
    if (!host::require_exact_str(query, "play", "query")) return nullptr;
    host::Ref kind_text = kind ? host::Ref::borrow(kind) : host::str_from("auto");
    if (!kind_text || !host::require_exact_str(kind_text.get(), "play", "kind")) return nullptr;
    double timeout = 25.0;
    if (timeout_arg != nullptr) {
        timeout = PyFloat_AsDouble(timeout_arg);
        if (timeout == -1.0 && PyErr_Occurred()) return nullptr;
    }

    host::Ref reply(Py_BuildValue("{s:O,s:s,s:s}", "ok", Py_False, "message", "", "title", ""));
    if (!reply) return nullptr;
    Command command{};
    command.reply = reply.get();
    command.kind = kind_text.get();
    command.timeout = timeout;
    command.query = host::Ref(clean_query(query));
    if (!command.query) return nullptr;
    if (PyUnicode_GET_LENGTH(command.query.get()) == 0)
        return set_message(reply.get(), kAskForName) ? reply.release() : nullptr;

    host::Ref platform_id = platform_identifier();
    if (!platform_id) return nullptr;
    if (!PyUnicode_Check(platform_id.get()) || PyUnicode_CompareWithASCIIString(platform_id.get(), "win32") != 0)
        return set_message(reply.get(), kNotWindows) ? reply.release() : nullptr;

    bool taken = false;
    if (!take_play_lock(taken)) return nullptr;
    if (!taken) return set_message(reply.get(), kBusy) ? reply.release() : nullptr;

    bool com = false;
    command.api = current_windows_api();
    bool done = false;
    if (!command.api)
        PyErr_SetString(PyExc_RuntimeError, "no Windows desktop to control");
    else
        done = run_locked(command, com);
    if (!done) done = report_error(reply.get());
    clean_up(command, com);
    command = Command{};  // the platform and UI objects go before the reply is handed over
    return done && !PyErr_Occurred() ? reply.release() : nullptr;
}

PyMethodDef play_methods[] = {
    {"play", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_play)), METH_VARARGS | METH_KEYWORDS,
     "play(query, kind='auto', timeout=25.0)\n--\n\nPlays the requested song in the Spotify desktop application "
     "and answers {'ok': bool, 'message': str, 'title': str}."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool add_play_bindings(PyObject* module) {
    host::Ref allocate_lock = host::import_attr("_thread", "allocate_lock");
    if (!allocate_lock) return false;
    play_lock = PyObject_CallNoArgs(allocate_lock.get());
    return play_lock != nullptr && PyModule_AddObjectRef(module, "_lock", play_lock) == 0 &&
           PyModule_AddFunctions(module, play_methods) == 0;
}

}  // namespace kiru
