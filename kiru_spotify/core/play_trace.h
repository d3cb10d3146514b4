// What one play command did, step by step, for a host developer reading it on a real
// machine: each poll's button count, the harvests with the scores of the rows they
// considered, the press and its path, each check poll and the verdict, with durations on
// the platform's clock and the calls into Spotify's process where the UI Automation layer
// made and counted every call of the step itself. Recorded by the command; turned into the
// host's data by the binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/windows_api.h"

namespace kiru::play {

using Seconds = std::optional<double>;           // nullopt: the clock could not be read
using Calls = std::optional<std::uint64_t>;      // nullopt: the layer could not count them all
using FailureText = std::optional<std::string>;  // "Type: text" of an ordinary failure dropped

// CoInitializeEx: its answer (nullopt when the call itself raised) and whether the
// command pairs it with CoUninitialize.
struct ComStep {
    std::optional<platform::HResult> hresult;
    bool initialised = false;
    FailureText error;
};

// The window title read before the link was opened, and the link.
struct SearchStep {
    std::string title_before;
    std::string link;
};

// One poll of the result wait. `at`: seconds since the command began, at the poll's start
// (before its pause); `duration` includes the pause.
struct PollStep {
    Seconds at, duration;
    bool window = false;  // a Spotify window was found
    int buttons = 0;      // the readiness count
    bool harvest = false;
    FailureText error;  // building the window object or counting failed (the count is 0)
    Calls calls;
};

// One harvest: its rows and the scores of those the early exit considered, in harvest
// order up to the first convincing one.
struct HarvestStep {
    Seconds at, duration;
    std::size_t rows = 0;
    FailureText error;  // the harvest failed: no rows
    std::vector<double> scores;
    bool convincing = false;
    Calls calls;
};

struct ChoiceStep {
    std::size_t row = 0;
    std::string title;
};

// The now-playing text read before the press.
struct NowPlayingStep {
    Seconds duration;
    std::string text;
    Calls calls;
};

// The press: "invoke", or "click" after the Invoke pattern failed with `invoke_error`.
struct PressStep {
    Seconds duration;
    std::string path;
    FailureText invoke_error;
    Calls calls;
};

// One poll of the playback check.
struct CheckStep {
    Seconds at, duration;
    std::string title;
    std::string now_playing;
    bool changed = false;
    bool matches = false;
    Calls calls;
};

struct VerdictStep {
    bool ok = false;
    std::string title;
};

using TraceStep = std::variant<ComStep, SearchStep, PollStep, HarvestStep, ChoiceStep, NowPlayingStep, PressStep,
                               CheckStep, VerdictStep>;

// A command that took the lock. `message`: the reply's message; nullopt when a failure
// that is not ordinary (the host's interrupt) ended the command instead of a reply.
struct Trace {
    bool recorded = false;
    std::string query;
    double timeout = 0;
    Seconds duration;
    std::optional<std::string> message;
    std::vector<TraceStep> steps;
};

// Where a step's fields go, in their order: the console line and the host's dict are both
// written from describe_fields, so that each step's fields are named in one place.
class StepFields {
public:
    virtual ~StepFields() = default;
    virtual void seconds(const char* key, const Seconds& value) = 0;
    virtual void calls(const char* key, const Calls& value) = 0;
    virtual void flag(const char* key, bool value) = 0;
    virtual void number(const char* key, std::optional<std::int64_t> value) = 0;
    virtual void text(const char* key, const std::string& value) = 0;     // quoted on the console
    virtual void word(const char* key, const std::string& value) = 0;     // a keyword: not quoted
    virtual void failure(const char* key, const FailureText& value) = 0;  // on the console only when set
    virtual void scores(const char* key, const std::vector<double>& value) = 0;
};
void describe_fields(const TraceStep& step, StepFields& fields);

// The trace as console lines, each tagged "[Spotify] trace": a head line, then one line per
// step. Texts are quoted with their line breaks and other control characters escaped, so that
// each line stays one line.
std::vector<std::string> trace_lines(const Trace& trace);

// The name of a step as the host sees it in the "step" key.
const char* step_name(const TraceStep& step);

}  // namespace kiru::play
