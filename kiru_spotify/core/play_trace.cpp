#include "core/play_trace.h"

#include <cstdio>

namespace kiru::play {
namespace {

// Python's repr of a text, near enough to read: what would break the line is escaped.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[16] = {};
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            out += "\\x85";  // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string seconds(const Seconds& value) {
    if (!value) return "-";
    char number[64];
    std::snprintf(number, sizeof number, "%.3f", *value);
    return number;
}

std::string score(double value) {
    char number[64];
    std::snprintf(number, sizeof number, "%.1f", value);
    return number;
}

std::string calls(const Calls& value) { return value ? std::to_string(*value) : "-"; }
std::string yes_no(bool value) { return value ? "yes" : "no"; }
std::string failure(const char* key, const Failure& error) {
    return error ? std::string(" ") + key + "=" + quoted(*error) : "";
}

// A step's fields, after its name.
struct StepFields {
    std::string operator()(const ComStep& step) const {
        return std::string("hresult=") + (step.hresult ? std::to_string(*step.hresult) : "-") +
               " initialised=" + yes_no(step.initialised) + failure("error", step.error);
    }
    std::string operator()(const SearchStep& step) const {
        return "title_before=" + quoted(step.title_before) + " link=" + quoted(step.link);
    }
    std::string operator()(const PollStep& step) const {
        return "at=" + seconds(step.at) + " duration=" + seconds(step.duration) +
               " window=" + yes_no(step.window) + " buttons=" + std::to_string(step.buttons) +
               " harvest=" + yes_no(step.harvest) + " calls=" + calls(step.calls) + failure("error", step.error);
    }
    std::string operator()(const HarvestStep& step) const {
        std::string scores = "[";
        for (std::size_t n = 0; n < step.scores.size(); ++n) scores += (n ? ", " : "") + score(step.scores[n]);
        return "at=" + seconds(step.at) + " duration=" + seconds(step.duration) +
               " rows=" + std::to_string(step.rows) + " scores=" + scores +
               "] convincing=" + yes_no(step.convincing) + " calls=" + calls(step.calls) +
               failure("error", step.error);
    }
    std::string operator()(const ChoiceStep& step) const {
        return "row=" + std::to_string(step.row) + " title=" + quoted(step.title);
    }
    std::string operator()(const NowPlayingStep& step) const {
        return "text=" + quoted(step.text) + " duration=" + seconds(step.duration) + " calls=" + calls(step.calls);
    }
    std::string operator()(const PressStep& step) const {
        return "path=" + step.path + " duration=" + seconds(step.duration) + " calls=" + calls(step.calls) +
               failure("invoke_error", step.invoke_error);
    }
    std::string operator()(const CheckStep& step) const {
        return "at=" + seconds(step.at) + " duration=" + seconds(step.duration) + " title=" + quoted(step.title) +
               " now_playing=" + quoted(step.now_playing) + " changed=" + yes_no(step.changed) +
               " matches=" + yes_no(step.matches) + " calls=" + calls(step.calls);
    }
    std::string operator()(const VerdictStep& step) const {
        return "ok=" + yes_no(step.ok) + " title=" + quoted(step.title);
    }
};

struct StepName {
    const char* operator()(const ComStep&) const { return "com"; }
    const char* operator()(const SearchStep&) const { return "search"; }
    const char* operator()(const PollStep&) const { return "poll"; }
    const char* operator()(const HarvestStep&) const { return "harvest"; }
    const char* operator()(const ChoiceStep&) const { return "choice"; }
    const char* operator()(const NowPlayingStep&) const { return "now_playing"; }
    const char* operator()(const PressStep&) const { return "press"; }
    const char* operator()(const CheckStep&) const { return "check"; }
    const char* operator()(const VerdictStep&) const { return "verdict"; }
};

constexpr char kTag[] = "[Spotify] trace ";

}  // namespace

std::vector<std::string> trace_lines(const Trace& trace) {
    char timeout[64];
    std::snprintf(timeout, sizeof timeout, "%.1f", trace.timeout);
    std::vector<std::string> lines{std::string(kTag) + "play query=" + quoted(trace.query) +
                                   " timeout=" + timeout + " duration=" + seconds(trace.duration) +
                                   " steps=" + std::to_string(trace.steps.size()) +
                                   " message=" + (trace.message ? quoted(*trace.message) : "-")};
    for (const TraceStep& step : trace.steps)
        lines.push_back(kTag + std::string(step_name(step)) + " " + std::visit(StepFields{}, step));
    return lines;
}

const char* step_name(const TraceStep& step) { return std::visit(StepName{}, step); }

}  // namespace kiru::play
