// play as the host sees it: the arguments, the reply {"ok", "message", "title"}, the lock
// _lock, and the host's side of the command (ranking, harvest, keeper scope, console).
// The command's steps are in core/play_command.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backends/pywinauto_ui_automation.h"
#include "binding/controller.h"
#include "binding/host_objects.h"
#include "binding/text_api.h"
#include "binding/trace_bindings.h"
#include "core/harvest_rules.h"
#include "core/play_command.h"
#include "core/ranking.h"

namespace kiru {
namespace {

PyObject* g_play_lock = nullptr;  // _lock

// The command's rows, kept in C++. A link whose element named it with a subclass of str (the
// host's own objects, on pywinauto's path) is what a host row would hold too, and _rank
// refuses it: the row's ranking fails with that very error.
class CommandRows final : public harvest::RowSink {
public:
    void start_row(const std::string& title, const platform::Element& button) override {
        rows_.start_row(title, button);
    }
    void add_link(const platform::Element& link, std::string_view name) override {
        rows_.add_link(link, name);
        PyObject* given = as_host_element(link).name_read();
        if (given == nullptr || PyUnicode_CheckExact(given)) return;
        try {
            if (!host::require_exact_str(given, "_norm", "s")) host::throw_pending();
        } catch (const host::HostError&) {
            rows_.refuse_links(std::current_exception());
        }
    }
    void set_kind(std::string_view kind) override { rows_.set_kind(kind); }
    std::vector<harvest::Row> take() { return rows_.take(); }

private:
    harvest::RowList rows_;
};

// play's public defaults, written here only: the arguments take them and play's signature
// text (which the stub is checked against) is made from them.
constexpr std::string_view kDefaultKind = "auto";
constexpr double kDefaultTimeout = 25.0;

class PlayServices final : public play::Services {
public:
    // `query` and `kind` as UTF-8; `command`: set to the command's number once it holds
    // the lock.
    PlayServices(std::string_view query, std::string kind, std::uint64_t& command)
        : ranking_(query, std::move(kind)), command_(command) {}

    std::optional<std::string> platform_identifier() override {
        return host_call([]() -> std::optional<std::string> {
            py::object platform = owned(kiru::platform_identifier());
            if (!py::isinstance<py::str>(platform)) return std::nullopt;
            return utf8_of(platform);
        });
    }
    bool take_lock(double seconds) override {
        host::Ref answer(
            host::into_host([&] { return PyObject_CallMethod(g_play_lock, "acquire", "Od", Py_True, seconds); }));
        if (!answer) host::throw_pending();
        const bool taken = answer.get() == Py_True;
        if (taken) command_ = number_command();
        return taken;
    }
    void release_lock() noexcept override {
        host::Ref pending = host::fetch_error();
        if (!host::Ref(PyObject_CallMethod(g_play_lock, "release", nullptr))) PyErr_WriteUnraisable(g_play_lock);
        host::restore_error(std::move(pending));
    }
    std::unique_ptr<platform::UiAutomation> load_ui_automation() override {
        auto automation = host::into_host([] { return load_pywinauto(); });
        if (!automation) {
            if (!host::error_is_ordinary()) host::throw_pending();
            PyErr_Clear();
        }
        return automation;
    }
    void enter_screen_reader_scope() override {
        if (!screen_reader_enter()) host::throw_pending();
    }
    // As a `with` block has it: the error of leaving replaces the one that ended the scope
    // and keeps it as its context, whatever failure that was (a host error, or a native one
    // in the form the host would have been given it).
    void leave_screen_reader_scope(const std::exception_ptr& ended_by) override {
        if (screen_reader_exit()) return;
        if (ended_by) {
            host::Ref exit_error = host::fetch_error();
            host::Ref cause = host_error_of(ended_by);
            if (!cause && !host::guarded([&] { std::rethrow_exception(ended_by); })) cause = host::fetch_error();
            PyException_SetContext(exit_error.get(), cause.release());
            host::restore_error(std::move(exit_error));
        }
        host::throw_pending();
    }
    std::unique_ptr<play::ResultRows> harvest(platform::UiAutomation& automation,
                                              const platform::Element& window) override {
        // The rows stay in C++ from the walk to the reply: no host row is made.
        CommandRows rows;
        harvest::collect(automation, window, rows);
        return std::make_unique<play::RankedRows>(rows.take(), ranking_);
    }
    double similarity(std::string_view a, std::string_view b) override {
        double score = 0;
        if (!similarity_of_utf8(a, b, score)) host::throw_pending();
        return score;
    }
    std::optional<std::string> debug_setting() override { return environment_setting("KIRU_DEBUG"); }
    std::optional<std::string> trace_setting() override { return environment_setting("KIRU_TRACE"); }
    void print_line(const std::string& line) override { host::console_line(line); }

private:
    static std::optional<std::string> environment_setting(const char* name) {
        return host_call([name]() -> std::optional<std::string> {
            // os.environ is the host's Mapping: its get runs host code (host::call_method).
            py::object value = host::call_method(host::attr(host::import("os"), "environ"), "get", name);
            if (value.is_none()) return std::nullopt;
            // A value that is not text (a host's own os.environ) counts by its truth, as the
            // host's `if os.environ.get(name)` would.
            if (!py::isinstance<py::str>(value)) return std::string(host::truth_of(value) ? "on" : "");
            return utf8_of(value);
        });
    }

    ranking::Query ranking_;  // made once per command
    std::uint64_t& command_;
};

// The cleaned request; a text without a UTF-8 form fails only where the link is made.
play::Request request_of(PyObject* cleaned) {
    play::Request request;
    request.empty = PyUnicode_GET_LENGTH(cleaned) == 0;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(cleaned, &size);  // strict: no lone surrogates
    if (text != nullptr) {
        request.query.assign(text, static_cast<std::size_t>(size));
    } else {
        try {
            host::throw_pending();
        } catch (const host::HostError&) {
            request.unencodable = std::current_exception();
        }
    }
    return request;
}

host::Ref reply_of(const play::Reply& reply) {
    host::Ref message = host::str_from(reply.message), title = host::str_from(reply.title);
    if (!message || !title) return {};
    return host::Ref(Py_BuildValue("{s:O,s:O,s:O}", "ok", reply.ok ? Py_True : Py_False, "message", message.get(),
                                   "title", title.get()));
}

// A raw entry point, for the interpreter's argument-error texts ("play() argument 'query'
// must be str, not None", "play() missing required argument 'query' (pos 1)").
PyObject* py_play(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"query", "kind", "timeout", nullptr};
    PyObject* query = nullptr;
    PyObject* kind = nullptr;
    PyObject* timeout_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:play", const_cast<char**>(keywords), &query, &kind,
                                     &timeout_arg))
        return nullptr;
    if (!host::require_exact_str(query, "play", "query")) return nullptr;
    host::Ref kind_text = kind ? host::Ref::borrow(kind) : host::str_from(kDefaultKind);
    if (!kind_text || !host::require_exact_str(kind_text.get(), "play", "kind")) return nullptr;
    double timeout = kDefaultTimeout;
    if (timeout_arg != nullptr && !host::real_number(timeout_arg, "play", "timeout", timeout)) return nullptr;
    host::Ref cleaned(clean_query(query));
    if (!cleaned) return nullptr;

    std::string kind_utf8;
    if (!host::utf8_of(kind_text.get(), kind_utf8)) return nullptr;

    play::Reply reply;
    play::Trace trace;
    std::uint64_t command = 0;
    bool done = host::guarded([&] {
        play::Request request = request_of(cleaned.get());
        PlayServices services(request.query, std::move(kind_utf8), command);
        reply = play::run(request, timeout, current_windows_api().get(), services, &trace);
    });
    // Only a command that took the lock: a busy reply leaves the running command's to come.
    if (trace.recorded) keep_last_trace(std::move(trace), command);
    return done ? reply_of(reply).release() : nullptr;
}

PyMethodDef g_play_methods[] = {
    {"play", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_play)), METH_VARARGS | METH_KEYWORDS,
     nullptr},  // the docstring: play_doc()
    {nullptr, nullptr, 0, nullptr},
};

// The docstring with its signature line, the defaults written as the host writes them.
const char* play_doc() {
    static std::string doc;
    if (doc.empty()) {
        char* timeout = PyOS_double_to_string(kDefaultTimeout, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (timeout == nullptr) return nullptr;
        doc = "play(query, kind='" + std::string(kDefaultKind) + "', timeout=" + timeout +
              ")\n--\n\nPlays the requested song in the Spotify desktop application and answers "
              "{'ok': bool, 'message': str, 'title': str}.";
        PyMem_Free(timeout);
    }
    return doc.c_str();
}

}  // namespace

bool add_play_bindings(PyObject* module) {
    host::Ref allocate_lock = host::import_attr("_thread", "allocate_lock");
    if (!allocate_lock) return false;
    g_play_lock = PyObject_CallNoArgs(allocate_lock.get());
    g_play_methods[0].ml_doc = play_doc();
    return g_play_lock != nullptr && g_play_methods[0].ml_doc != nullptr &&
           PyModule_AddObjectRef(module, "_lock", g_play_lock) == 0 &&
           PyModule_AddFunctions(module, g_play_methods) == 0 && add_trace_bindings(module);
}

}  // namespace kiru
