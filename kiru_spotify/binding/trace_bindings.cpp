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
py::object calls_of(const play::Calls& value) { return value ? py::object(py::int_(*value)) : py::none(); }
py::object text_or_none(const std::optional<std::string>& text) {
    return text ? py::object(str_of(*text)) : py::none();
}

struct StepDict {
    py::dict operator()(const play::ComStep& step) const {
        py::dict out = head(step);
        out["hresult"] = step.hresult ? py::object(py::int_(*step.hresult)) : py::none();
        out["initialised"] = py::bool_(step.initialised);
        out["error"] = text_or_none(step.error);
        return out;
    }
    py::dict operator()(const play::SearchStep& step) const {
        py::dict out = head(step);
        out["title_before"] = str_of(step.title_before);
        out["link"] = str_of(step.link);
        return out;
    }
    py::dict operator()(const play::PollStep& step) const {
        py::dict out = head(step);
        out["at"] = seconds_of(step.at);
        out["duration"] = seconds_of(step.duration);
        out["window"] = py::bool_(step.window);
        out["buttons"] = py::int_(step.buttons);
        out["harvest"] = py::bool_(step.harvest);
        out["error"] = text_or_none(step.error);
        out["calls"] = calls_of(step.calls);
        return out;
    }
    py::dict operator()(const play::HarvestStep& step) const {
        py::dict out = head(step);
        out["at"] = seconds_of(step.at);
        out["duration"] = seconds_of(step.duration);
        out["rows"] = py::int_(step.rows);
        out["error"] = text_or_none(step.error);
        py::list scores;
        for (double score : step.scores) scores.append(py::float_(score));
        out["scores"] = scores;
        out["convincing"] = py::bool_(step.convincing);
        out["calls"] = calls_of(step.calls);
        return out;
    }
    py::dict operator()(const play::ChoiceStep& step) const {
        py::dict out = head(step);
        out["row"] = py::int_(step.row);
        out["title"] = str_of(step.title);
        return out;
    }
    py::dict operator()(const play::NowPlayingStep& step) const {
        py::dict out = head(step);
        out["text"] = str_of(step.text);
        out["duration"] = seconds_of(step.duration);
        out["calls"] = calls_of(step.calls);
        return out;
    }
    py::dict operator()(const play::PressStep& step) const {
        py::dict out = head(step);
        out["path"] = str_of(step.path);
        out["invoke_error"] = text_or_none(step.invoke_error);
        out["duration"] = seconds_of(step.duration);
        out["calls"] = calls_of(step.calls);
        return out;
    }
    py::dict operator()(const play::CheckStep& step) const {
        py::dict out = head(step);
        out["at"] = seconds_of(step.at);
        out["duration"] = seconds_of(step.duration);
        out["title"] = str_of(step.title);
        out["now_playing"] = str_of(step.now_playing);
        out["changed"] = py::bool_(step.changed);
        out["matches"] = py::bool_(step.matches);
        out["calls"] = calls_of(step.calls);
        return out;
    }
    py::dict operator()(const play::VerdictStep& step) const {
        py::dict out = head(step);
        out["ok"] = py::bool_(step.ok);
        out["title"] = str_of(step.title);
        return out;
    }

    template <typename Step>
    py::dict head(const Step&) const {
        py::dict out;
        out["step"] = py::str(name);
        return out;
    }

    const char* name;
};

py::dict trace_dict(const play::Trace& trace) {
    py::dict out;
    out["query"] = str_of(trace.query);
    out["timeout"] = py::float_(trace.timeout);
    out["duration"] = seconds_of(trace.duration);
    out["message"] = text_or_none(trace.message);
    py::list steps;
    for (const play::TraceStep& step : trace.steps)
        steps.append(std::visit(StepDict{play::step_name(step)}, step));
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
