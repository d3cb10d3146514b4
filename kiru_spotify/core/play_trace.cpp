#include "core/play_trace.h"

#include <cstdio>

namespace kiru::play {
namespace {

// Python's repr of a text, near enough to read: what would break the line is escaped.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because with a signed char the bytes of a multi-byte UTF-8 character would be
        // negative, pass the c < 0x20 test and be escaped as control characters.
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
            // Byte 0x1b becomes the four characters \x1b; the buffer has ample room for them and
            // the terminating null.
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // U+0085 is the two bytes C2 85 in UTF-8. Other characters that begin with C2 fall
            // through and are copied.
            out += "\\x85";  // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9, so the last byte picks the escape, and
            // the two bytes after the lead are skipped here. A text cut off after E2 fails the
            // length test and its bytes are copied as they stand.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

// Three decimals: 1.23456 gives "1.235". A measured zero prints "0.000" and so stays distinct from
// "-", the unread clock.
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

// A count of zero prints "0"; "-" is kept for a count that is not known.
std::string calls(const Calls& value) { return value ? std::to_string(*value) : "-"; }
std::string yes_no(bool value) { return value ? "yes" : "no"; }

// Each step's fields, named once for the console and the dict.
struct Describe {
    StepFields& f;
    void operator()(const ComStep& step) const {
        // The empty case needs the typed optional on the other side, since a plain number and
        // nullopt have no common type for the conditional.
        f.number("hresult", step.hresult ? std::optional<std::int64_t>(*step.hresult) : std::nullopt);
        f.flag("initialised", step.initialised);
        f.failure("error", step.error);
    }
    void operator()(const SearchStep& step) const {
        f.text("title_before", step.title_before);
        f.text("link", step.link);
    }
    void operator()(const PollStep& step) const {
        f.seconds("at", step.at);
        f.seconds("duration", step.duration);
        f.flag("window", step.window);
        f.number("buttons", step.buttons);
        f.flag("harvest", step.harvest);
        f.calls("calls", step.calls);
        f.failure("error", step.error);
    }
    void operator()(const HarvestStep& step) const {
        f.seconds("at", step.at);
        f.seconds("duration", step.duration);
        f.number("rows", static_cast<std::int64_t>(step.rows));
        f.scores("scores", step.scores);
        f.flag("convincing", step.convincing);
        f.calls("calls", step.calls);
        f.failure("error", step.error);
    }
    void operator()(const ChoiceStep& step) const {
        f.number("row", static_cast<std::int64_t>(step.row));
        f.text("title", step.title);
    }
    void operator()(const NowPlayingStep& step) const {
        f.text("text", step.text);
        f.seconds("duration", step.duration);
        f.calls("calls", step.calls);
    }
    void operator()(const PressStep& step) const {
        f.word("path", step.path);
        f.seconds("duration", step.duration);
        f.calls("calls", step.calls);
        f.failure("invoke_error", step.invoke_error);
    }
    void operator()(const CheckStep& step) const {
        f.seconds("at", step.at);
        f.seconds("duration", step.duration);
        f.text("title", step.title);
        f.text("now_playing", step.now_playing);
        f.flag("changed", step.changed);
        f.flag("matches", step.matches);
        f.calls("calls", step.calls);
    }
    void operator()(const VerdictStep& step) const {
        f.flag("ok", step.ok);
        f.text("title", step.title);
    }
};

// A step's fields as the console line's "key=value" words.
class LineFields final : public StepFields {
public:
    void seconds(const char* key, const Seconds& value) override { add(key, play::seconds(value)); }
    void calls(const char* key, const Calls& value) override { add(key, play::calls(value)); }
    void flag(const char* key, bool value) override { add(key, yes_no(value)); }
    void number(const char* key, std::optional<std::int64_t> value) override {
        add(key, value ? std::to_string(*value) : "-");
    }
    void text(const char* key, const std::string& value) override { add(key, quoted(value)); }
    void word(const char* key, const std::string& value) override { add(key, value); }
    void failure(const char* key, const FailureText& value) override {
        if (value) add(key, quoted(*value));
    }
    void scores(const char* key, const std::vector<double>& value) override {
        std::string list = "[";
        for (std::size_t n = 0; n < value.size(); ++n) list += (n ? ", " : "") + score(value[n]);
        add(key, list + "]");
    }
    std::string take() { return std::move(line_); }

private:
    void add(const char* key, const std::string& value) {
        // The space goes before every word but the first, so the line has none at either end.
        if (!line_.empty()) line_ += ' ';
        line_ += key;
        line_ += '=';
        line_ += value;
    }
    std::string line_;
};

// There is no catch-all overload, here or in Describe: a new alternative in TraceStep does not
// compile until both handle it.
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

// Does not look at trace.recorded, so an unrecorded trace still yields a head line; the caller
// decides whether to print.
std::vector<std::string> trace_lines(const Trace& trace) {
    char timeout[64];
    std::snprintf(timeout, sizeof timeout, "%.1f", trace.timeout);
    // The first operand must be a std::string, since two character arrays cannot be added. A
    // missing message prints a bare -, while a message that is itself a dash prints '-' in quotes.
    std::vector<std::string> lines{std::string(kTag) + "play query=" + quoted(trace.query) +
                                   " timeout=" + timeout + " duration=" + seconds(trace.duration) +
                                   " steps=" + std::to_string(trace.steps.size()) +
                                   " message=" + (trace.message ? quoted(*trace.message) : "-")};
    for (const TraceStep& step : trace.steps) {
        // A fresh sink for each step, so that no fields carry over from the line before.
        LineFields fields;
        describe_fields(step, fields);
        lines.push_back(kTag + std::string(step_name(step)) + " " + fields.take());
    }
    return lines;
}

void describe_fields(const TraceStep& step, StepFields& fields) { std::visit(Describe{fields}, step); }

const char* step_name(const TraceStep& step) { return std::visit(StepName{}, step); }

}  // namespace kiru::play
