#include "core/play_command.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/debug_listing.h"
#include "core/harvest_rules.h"
#include "core/ordinary_failure.h"
#include "core/play_trace.h"
#include "core/result_wait.h"
#include "core/search_link.h"
#include "core/spotify_window.h"
#include "core/utf8_text.h"

namespace kiru::play {
namespace {

using platform::CallError;
using platform::Element;
using platform::UiAutomation;
using platform::WindowsApi;

constexpr std::string_view kAskForName = "❌ Kaunsa gaana chalana hai? Naam batao.";
constexpr std::string_view kNotWindows = "❌ Spotify control sirf Windows par.";
constexpr std::string_view kBusy = "⏳ Spotify ka pichla kaam chal raha hai — thodi der baad try karo.";
constexpr std::string_view kNoUiAutomation = "❌ `pip install pywinauto` chahiye (Spotify control ke liye).";
constexpr std::string_view kNotInstalled =
    "❌ Spotify installed nahi mila (spotify: link khul nahi raha). Microsoft Store se Spotify install karo.";
constexpr std::string_view kNoResultsHead = "⚠️ Spotify khula par '";
constexpr std::string_view kNoResultsTail =
    "' ke search result nahi mile (login/internet check karo). Search page khula hai — wahan se chala sakte ho.";
constexpr std::string_view kPlaying = "▶️ Spotify par chal raha hai: ";
constexpr std::string_view kNotStartedHead = "⚠️ '";
constexpr std::string_view kNotStartedTail =
    "' ka Play dabaya par gaana shuru hota nahi dikha (ad chal raha ho sakta hai ya Spotify free limit).";
constexpr std::string_view kErrorHead = "❌ Spotify error: ";
constexpr std::string_view kNowPlayingPrefix = "Now playing:";
constexpr char kNoDesktop[] = "no Windows desktop to control";

std::string joined(std::string_view head, std::string_view text, std::string_view tail) {
    std::string out(head);
    out.append(text).append(tail);
    return out;
}

std::string window_title(WindowsApi& api) {
    std::optional<SpotifyWindow> found = find_spotify_window(api);
    return found ? std::move(found->title) : std::string();
}

// Writes the command's trace: steps as they begin, times on the platform's clock relative to
// the command's start, and the UI Automation calls each step made where the layer counts
// them. A clock that cannot be read leaves the time out; the host's interrupt passes on.
class Recorder {
public:
    struct Mark {
        Seconds at;
        std::optional<platform::CallTally> calls;
    };

    Recorder(WindowsApi* api, Trace& trace) : api_(api), trace_(trace) {}

    void start() { started_ = clock(); }
    void use(const UiAutomation* automation) { automation_ = automation; }
    Seconds elapsed() { return since(started_, clock()); }

    // A new step, found again by its index (later steps move it).
    template <typename Step>
    std::size_t add(Step step) {
        trace_.steps.emplace_back(std::move(step));
        return trace_.steps.size() - 1;
    }
    template <typename Step>
    Step& step(std::size_t index) {
        return std::get<Step>(trace_.steps[index]);
    }

    Mark mark() { return {clock(), calls()}; }
    Seconds at(const Mark& mark) const { return since(started_, mark.at); }
    // The step's duration and calls since `from`; no calls where some of the step's work went
    // through code whose calls the layer cannot count.
    template <typename Step>
    void finish(Step& step, const Mark& from) {
        Mark now = mark();
        step.duration = since(from.at, now.at);
        if (from.calls && now.calls && now.calls->uncounted == from.calls->uncounted)
            step.calls = now.calls->counted - from.calls->counted;
    }

private:
    Seconds clock() {
        if (api_ == nullptr) return std::nullopt;
        Seconds now;
        if (failed_ordinarily([&] { now = api_->now(); })) return std::nullopt;
        return now;
    }
    std::optional<platform::CallTally> calls() const {
        return automation_ ? automation_->calls_made() : std::nullopt;
    }
    static Seconds since(const Seconds& from, const Seconds& to) {
        if (!from || !to) return std::nullopt;
        return *to - *from;
    }

    WindowsApi* api_;
    Trace& trace_;
    const UiAutomation* automation_ = nullptr;
    Seconds started_;
};

// Everything one command works with, under the lock.
class Command {
public:
    Command(const Request& request, double timeout, WindowsApi& api, Services& host, UiAutomation& automation,
            Reply& reply, Recorder& recorder)
        : request_(request),
          timeout_(timeout),
          api_(api),
          host_(host),
          automation_(automation),
          reply_(reply),
          recorder_(recorder) {}

    HOST_CATCHES_EXIT_UNWINDING void run() {
        title_before_ = window_title(api_);
        if (request_.unencodable) std::rethrow_exception(request_.unencodable);
        try {
            std::string link = spotify_search_link(request_.query);
            recorder_.add(SearchStep{title_before_, link});
            api_.shell_open(link);
        } catch (const CallError& error) {
            if (!error.operating_system()) throw;
            reply_.message = kNotInstalled;
            return;
        }
        host_.enter_screen_reader_scope();
        // Left on every way out; an error of leaving takes the place of the one that ended
        // the scope, as a `with` block has it.
        std::exception_ptr ended_by;
        try {
            inside_screen_reader_scope();
        } catch (const host::ExitUnwinding&) {
            throw;
        } catch (...) {
            ended_by = std::current_exception();
        }
        host_.leave_screen_reader_scope(ended_by);
        if (ended_by) std::rethrow_exception(ended_by);
    }

private:
    std::size_t row_count() { return rows_ ? rows_->size() : 0; }

    void inside_screen_reader_scope() {
        wait_for_results();
        if (row_count() == 0) {
            reply_.message = joined(kNoResultsHead, request_.query, kNoResultsTail);
            return;
        }
        play_chosen_row();
    }

    // Polls until a harvested row is convincing or the deadline passes; `rows_` is the
    // last harvest.
    void wait_for_results() {
        const double end = api_.now() + timeout_;
        ReadinessCount readiness;
        while (api_.now() < end)
            if (poll_for_results(end, readiness)) return;
    }

    // One poll of the result wait; true when a harvested row is convincing.
    bool poll_for_results(double end, ReadinessCount& readiness) {
        const std::size_t poll = recorder_.add(PollStep{});
        const Recorder::Mark poll_start = recorder_.mark();
        api_.sleep(kPollPause);
        std::optional<SpotifyWindow> found = find_spotify_window(api_);
        int buttons = 0;
        FailureText unreadable;
        // The window object is kept as soon as it is built, even when the count fails.
        if (found) {
            unreadable = ordinary_failure_of([&] {
                win_ = automation_.window(found->handle);
                buttons = count_play_buttons(automation_, win_);
            });
            if (unreadable) buttons = 0;
        }
        const bool harvest =
            found && readiness.harvest_now(buttons, api_.now() > end - ReadinessCount::kFinalStretch);
        PollStep& polled = recorder_.step<PollStep>(poll);
        polled.at = recorder_.at(poll_start);
        polled.window = found.has_value();
        polled.buttons = buttons;
        polled.harvest = harvest;
        polled.error = std::move(unreadable);
        recorder_.finish(polled, poll_start);
        if (!harvest) return false;

        const std::size_t harvested = recorder_.add(HarvestStep{});
        const Recorder::Mark harvest_start = recorder_.mark();
        FailureText failed = ordinary_failure_of([&] { rows_ = host_.harvest(automation_, win_); });
        if (failed) rows_.reset();
        HarvestStep& walk = recorder_.step<HarvestStep>(harvested);
        walk.at = recorder_.at(harvest_start);
        walk.rows = row_count();
        walk.error = std::move(failed);
        recorder_.finish(walk, harvest_start);
        for (std::size_t row = 0; row < row_count(); ++row) {
            double score = rows_->score(row);
            recorder_.step<HarvestStep>(harvested).scores.push_back(score);
            if (score > kConvincingScore) {
                recorder_.step<HarvestStep>(harvested).convincing = true;
                return true;
            }
        }
        readiness.unsettle();
        return false;
    }

    void print_debug_listing() {
        if (!debug_listing_wanted(host_.debug_setting())) return;
        std::vector<std::pair<double, std::size_t>> order;
        for (std::size_t row = 0; row < row_count(); ++row) order.emplace_back(rows_->score(row), row);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t n = 0; n < order.size() && n < kListedRows; ++n) {
            std::size_t row = order[n].second;
            double score = rows_->score(row);
            std::string type = rows_->type(row);
            host_.print_line(debug_listing_line(score, type, rows_->title(row)));
        }
    }

    // The row's default action; a real click where the element offers none.
    void press(const Element& button) {
        const std::size_t pressed = recorder_.add(PressStep{});
        const Recorder::Mark start = recorder_.mark();
        FailureText no_invoke = ordinary_failure_of([&] { automation_.invoke(button); });
        recorder_.step<PressStep>(pressed).path = no_invoke ? "click" : "invoke";
        recorder_.step<PressStep>(pressed).invoke_error = no_invoke;
        if (no_invoke) automation_.click(button);
        recorder_.finish(recorder_.step<PressStep>(pressed), start);
    }

    bool same_title(const std::string& title, const std::string& now_playing_text) {
        return host_.similarity(title, now_playing_text) >= kSameTitle;
    }

    // Chooses the row, presses it and watches the window until the track plays or the
    // check's time is up.
    void play_chosen_row() {
        std::size_t pick = rows_->choose();
        std::string title = rows_->title(pick);
        Element button = rows_->button(pick);
        recorder_.add(ChoiceStep{pick, title});
        print_debug_listing();

        const std::size_t read = recorder_.add(NowPlayingStep{});
        const Recorder::Mark read_start = recorder_.mark();
        std::string before = now_playing(automation_, win_);
        recorder_.step<NowPlayingStep>(read).text = before;
        recorder_.finish(recorder_.step<NowPlayingStep>(read), read_start);
        press(button);

        const double check_end = api_.now() + kPlaybackCheck;
        std::string now_title, now;
        while (api_.now() < check_end) {
            const std::size_t check = recorder_.add(CheckStep{});
            const Recorder::Mark check_start = recorder_.mark();
            api_.sleep(kPollPause);
            now_title = window_title(api_);
            now = now_playing(automation_, win_);
            bool changed =
                (now_title != title_before_ && is_playing_title(now_title)) || (!now.empty() && now != before);
            bool matches = !now.empty() && same_title(title, now);
            CheckStep& checked = recorder_.step<CheckStep>(check);
            checked.at = recorder_.at(check_start);
            checked.title = now_title;
            checked.now_playing = now;
            checked.changed = changed;
            checked.matches = matches;
            recorder_.finish(checked, check_start);
            if (changed || (matches && is_playing_title(now_title))) break;
        }

        // Decided on the last poll's values, however the loop ended. A new now-playing text
        // alone is not enough: an advertisement shows no playing title.
        bool verified =
            is_playing_title(now_title) && (now != before || same_title(title, now) || now_title != title_before_);
        if (verified) {
            reply_ = Reply{true, joined(kPlaying, now_title, ""), now_title};
        } else {
            reply_ = Reply{false, joined(kNotStartedHead, title, kNotStartedTail), title};
        }
        recorder_.add(VerdictStep{reply_.ok, reply_.title});
    }

    const Request& request_;
    double timeout_;
    WindowsApi& api_;
    Services& host_;
    UiAutomation& automation_;
    Reply& reply_;
    Recorder& recorder_;
    std::string title_before_;
    Element win_;
    std::unique_ptr<ResultRows> rows_;
};

// The guarded part, under the lock. `com` is set once COM was initialised.
void run_locked(const Request& request, double timeout, WindowsApi* api, Services& host, Reply& reply, bool& com,
                Recorder& recorder) {
    recorder.start();
    if (api == nullptr) throw CallError(CallError::Kind::Ordinary, kNoDesktop);
    // Multi-threaded, as Microsoft advises for UI Automation clients and as pywinauto itself
    // initialises COM; a thread already single-threaded carries on without.
    const std::size_t com_step = recorder.add(ComStep{});
    FailureText com_failure = ordinary_failure_of([&] {
        platform::HResult answer = api->co_initialize_ex(platform::kCoinitMultithreaded);
        recorder.step<ComStep>(com_step).hresult = answer;
        com = com_initialised(answer);
    });
    recorder.step<ComStep>(com_step).initialised = com;
    recorder.step<ComStep>(com_step).error = std::move(com_failure);
    std::unique_ptr<UiAutomation> automation = host.load_ui_automation();
    if (!automation) {
        reply.message = kNoUiAutomation;
        return;
    }
    recorder.use(automation.get());
    // The layer goes when the command ends; the trace outlives it.
    struct Forget {
        Recorder& recorder;
        ~Forget() { recorder.use(nullptr); }
    } forget{recorder};
    Command(request, timeout, *api, host, *automation, reply, recorder).run();
}

// With the trace setting, the trace goes to the console once the command is over (the
// debug setting's listing stands alone). An ordinary failure of that is dropped, the reply
// being made already; an interrupt passes on.
void print_trace(Services& host, const Trace& trace) {
    try {
        failed_ordinarily([&] {
            if (!debug_listing_wanted(host.trace_setting())) return;
            for (const std::string& line : trace_lines(trace)) host.print_line(line);
        });
    } catch (const CallError&) {
        throw;
    } catch (const std::exception&) {}
}

}  // namespace

std::size_t ResultRows::choose() {
    ranking::FirstBest best;
    std::size_t pick = 0;
    for (std::size_t row = 0; row < size(); ++row)
        if (best.better(score(row))) pick = row;
    return pick;
}

double RankedRows::score(std::size_t row) {
    std::optional<double>& score = scores_.at(row);
    if (!score) {
        const harvest::Row& found = rows_[row];
        score = ranking::row_score(query_, found.title, found.links, found.type, found.position, forms_,
                                   found.refused_links);
    }
    return *score;
}

bool runs_on_windows(const std::optional<std::string>& platform) { return platform == "win32"; }

bool com_initialised(platform::HResult answer) { return answer >= 0; }

bool debug_listing_wanted(const std::optional<std::string>& setting) { return setting && !setting->empty(); }

HOST_CATCHES_EXIT_UNWINDING Reply run(const Request& request, double timeout, WindowsApi* api, Services& host,
                                      Trace* trace) {
    Reply reply;
    if (request.empty) {
        reply.message = kAskForName;
        return reply;
    }
    if (!runs_on_windows(host.platform_identifier())) {
        reply.message = kNotWindows;
        return reply;
    }
    if (!host.take_lock(kLockWait)) {
        reply.message = kBusy;
        return reply;
    }

    Trace own_trace;
    Trace& traced = trace ? *trace : own_trace;
    traced = Trace{};
    traced.recorded = true;
    traced.query = request.query;
    traced.timeout = timeout;
    Recorder recorder(api, traced);

    // The catch-all: an ordinary failure becomes the error reply; "ok" and "title" keep
    // what they had. Anything else passes on once the lock is free.
    bool com = false;
    std::exception_ptr pending;
    try {
        run_locked(request, timeout, api, host, reply, com, recorder);
    } catch (const CallError& error) {
        if (error.ordinary())
            reply.message = joined(kErrorHead, error.type_name() + ": ", error.what());
        else
            pending = std::current_exception();
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        // Named as the host would name it; an exception the host has no name for passes on.
        const host::NativeError error = host::current_native_error();
        if (error.kind == host::NativeError::Kind::Unknown)
            pending = std::current_exception();
        else
            reply.message = joined(kErrorHead, std::string(error.type_name()) + ": ", error.host_text());
    }

    try {
        traced.duration = recorder.elapsed();
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        if (!pending) pending = std::current_exception();
    }

    // An ordinary failure of the uninitialisation is ignored; an interrupt raised in it
    // still reaches the caller, after the lock's release.
    if (com) {
        try {
            api->co_uninitialize();
        } catch (const CallError& error) {
            if (!error.ordinary() && !pending) pending = std::current_exception();
        } catch (const host::ExitUnwinding&) {
            throw;
        } catch (...) {}
    }
    host.release_lock();
    if (pending) std::rethrow_exception(pending);
    traced.message = reply.message;
    print_trace(host, traced);
    return reply;
}

std::string now_playing(UiAutomation& automation, const Element& window) {
    std::string text;
    failed_ordinarily([&] {
        // The first group named so decides, even when the rest is empty.
        for (const Element& group : automation.descendants(window, "Group")) {
            std::string name = automation.name(group);
            if (!utf8::starts_with(name, kNowPlayingPrefix)) continue;
            text = utf8::strip(std::string_view(name).substr(kNowPlayingPrefix.size()));
            return;
        }
    });
    return text;
}

int count_play_buttons(UiAutomation& automation, const Element& window) {
    int count = 0;
    for (const Element& button : automation.descendants(window, "Button"))
        if (harvest::counts_as_play_button(automation.name(button))) ++count;
    return count;
}

}  // namespace kiru::play
