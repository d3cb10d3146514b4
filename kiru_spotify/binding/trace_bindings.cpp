// _last_trace(): the trace that core/play_command recorded, as plain host data. The trace is
// kept as C++ data and turned into dictionaries anew for each call, so a caller may change
// what it got.
#include "binding/trace_bindings.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "binding/host_objects.h"

namespace kiru {
namespace {

// Another thread may ask while a command runs: the finished trace is swapped in whole.
std::mutex g_trace_mutex;
std::shared_ptr<const play::Trace> g_last_trace;
std::uint64_t g_last_trace_command = 0;  // the number of the command g_last_trace is of
std::uint64_t g_commands = 0;            // the commands numbered so far

py::object seconds_of(const play::Seconds& value) { return value ? py::object(py::float_(*value)) : py::none(); }
py::object text_or_none(const std::optional<std::string>& text) {
    return text ? py::object(str_of(*text)) : py::none();
}

// A step's fields as the host's dict, named where the console line's are (describe_fields).
class DictFields final : public play::StepFields {
public:
    explicit DictFields(const char* name) { out_["step"] = py::str(name); }
    void seconds(const char* key, const play::Seconds& value) override { out_[key] = seconds_of(value); }
    void calls(const char* key, const play::Calls& value) override {
        out_[key] = value ? py::object(py::int_(*value)) : py::none();
    }
    void flag(const char* key, bool value) override { out_[key] = py::bool_(value); }
    void number(const char* key, std::optional<std::int64_t> value) override {
        out_[key] = value ? py::object(py::int_(*value)) : py::none();
    }
    void text(const char* key, const std::string& value) override { out_[key] = str_of(value); }
    void word(const char* key, const std::string& value) override { out_[key] = str_of(value); }
    void failure(const char* key, const play::FailureText& value) override { out_[key] = text_or_none(value); }
    void scores(const char* key, const std::vector<double>& value) override {
        py::list scores;
        for (double score : value) scores.append(py::float_(score));
        out_[key] = scores;
    }
    py::dict take() { return std::move(out_); }

private:
    py::dict out_;
};

py::dict trace_dict(const play::Trace& trace) {
    py::dict out;
    out["query"] = str_of(trace.query);
    out["timeout"] = py::float_(trace.timeout);
    out["duration"] = seconds_of(trace.duration);
    out["message"] = text_or_none(trace.message);
    py::list steps;
    for (const play::TraceStep& step : trace.steps) {
        DictFields fields(play::step_name(step));
        play::describe_fields(step, fields);
        steps.append(fields.take());
    }
    out["steps"] = steps;
    return out;
}

// A raw entry point (METH_NOARGS), for the interpreter's argument-error text
// ("kiru_spotify._last_trace() takes no arguments (1 given)"); the answer is built with pybind11.
PyObject* last_trace(PyObject*, PyObject*) {
    std::shared_ptr<const play::Trace> trace;
    {
        std::lock_guard<std::mutex> hold(g_trace_mutex);
        trace = g_last_trace;
    }
    if (!trace) Py_RETURN_NONE;
    py::object out;
    if (!host::guarded_host_call([&] { out = trace_dict(*trace); })) return nullptr;
    return out.release().ptr();
}

PyMethodDef g_trace_methods[] = {
    {"_last_trace", last_trace, METH_NOARGS,
     "_last_trace()\n--\n\nThe steps of the last play command that took _lock, as a dict (None before any): "
     "query, timeout, duration, message and the list of steps, each a dict with its 'step' name."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

std::uint64_t number_command() noexcept {
    std::lock_guard<std::mutex> hold(g_trace_mutex);
    return ++g_commands;
}

void keep_last_trace(play::Trace trace, std::uint64_t command) noexcept {
    std::shared_ptr<const play::Trace> kept;
    try {
        kept = std::make_shared<const play::Trace>(std::move(trace));
    } catch (const std::bad_alloc&) {
        return;  // the previous trace stays; the command's reply matters more
    }
    {
        std::lock_guard<std::mutex> hold(g_trace_mutex);
        if (command < g_last_trace_command) return;  // a later command's is kept already
        std::swap(g_last_trace, kept);
        g_last_trace_command = command;
    }
    // The one replaced is freed here, outside the lock.
}

bool add_trace_bindings(PyObject* module) { return PyModule_AddFunctions(module, g_trace_methods) == 0; }

}  // namespace kiru
