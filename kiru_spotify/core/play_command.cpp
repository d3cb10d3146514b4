#include "core/play_command.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/debug_listing.h"
#include "core/harvest_rules.h"
#include "core/ordinary_failure.h"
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

// Everything one command works with, under the lock.
class Command {
public:
    Command(const Request& request, double timeout, WindowsApi& api, Host& host, UiAutomation& automation,
            Reply& reply)
        : request_(request), timeout_(timeout), api_(api), host_(host), automation_(automation), reply_(reply) {}

    void run() {
        title_before_ = window_title(api_);
        if (request_.unencodable) std::rethrow_exception(request_.unencodable);
        try {
            api_.shell_open(spotify_search_link(request_.query));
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
        while (api_.now() < end) {
            api_.sleep(kPollPause);
            std::optional<SpotifyWindow> found = find_spotify_window(api_);
            if (!found) continue;
            int buttons = 0;
            // The window object is kept as soon as it is built, even when the count fails.
            if (failed_ordinarily([&] {
                    win_ = automation_.window(found->handle);
                    buttons = count_play_buttons(automation_, win_);
                }))
                buttons = 0;
            if (!readiness.harvest_now(buttons, api_.now() > end - ReadinessCount::kFinalStretch)) continue;
            if (failed_ordinarily([&] { rows_ = host_.harvest(automation_, win_); })) rows_.reset();
            for (std::size_t row = 0; row < row_count(); ++row)
                if (rows_->score(row) > kConvincingScore) return;
            readiness.unsettle();
        }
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
        if (failed_ordinarily([&] { automation_.invoke(button); })) automation_.click(button);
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
        print_debug_listing();

        std::string before = now_playing(automation_, win_);
        press(button);

        const double check_end = api_.now() + kPlaybackCheck;
        std::string now_title, now;
        while (api_.now() < check_end) {
            api_.sleep(kPollPause);
            now_title = window_title(api_);
            now = now_playing(automation_, win_);
            bool changed =
                (now_title != title_before_ && is_playing_title(now_title)) || (!now.empty() && now != before);
            bool matches = !now.empty() && same_title(title, now);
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
    }

    const Request& request_;
    double timeout_;
    WindowsApi& api_;
    Host& host_;
    UiAutomation& automation_;
    Reply& reply_;
    std::string title_before_;
    Element win_;
    std::unique_ptr<ResultRows> rows_;
};

// The guarded part, under the lock. `com` is set once COM was initialised.
void run_locked(const Request& request, double timeout, WindowsApi* api, Host& host, Reply& reply, bool& com) {
    if (api == nullptr) throw CallError(CallError::Kind::Ordinary, kNoDesktop);
    // Multi-threaded, as Microsoft advises for UI Automation clients and as pywinauto itself
    // initialises COM; a thread already single-threaded carries on without.
    failed_ordinarily([&] { com = com_initialised(api->co_initialize_ex(platform::kCoinitMultithreaded)); });
    std::unique_ptr<UiAutomation> automation = host.load_ui_automation();
    if (!automation) {
        reply.message = kNoUiAutomation;
        return;
    }
    Command(request, timeout, *api, host, *automation, reply).run();
}

}  // namespace

bool runs_on_windows(const std::optional<std::string>& platform) { return platform == "win32"; }

bool com_initialised(platform::HResult answer) { return answer >= 0; }

bool debug_listing_wanted(const std::optional<std::string>& setting) { return setting && !setting->empty(); }

Reply run(const Request& request, double timeout, WindowsApi* api, Host& host) {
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

    // The catch-all: an ordinary failure becomes the error reply; "ok" and "title" keep
    // what they had. Anything else passes on once the lock is free.
    bool com = false;
    std::exception_ptr pending;
    try {
        run_locked(request, timeout, api, host, reply, com);
    } catch (const CallError& error) {
        if (error.ordinary())
            reply.message = joined(kErrorHead, error.type_name() + ": ", error.what());
        else
            pending = std::current_exception();
    } catch (const std::bad_alloc&) {
        reply.message = joined(kErrorHead, "MemoryError: ", "");
    } catch (const std::exception& error) {
        reply.message = joined(kErrorHead, "RuntimeError: ", error.what());
    } catch (...) {
        pending = std::current_exception();
    }

    // An ordinary failure of the uninitialisation is ignored; an interrupt raised in it
    // still reaches the caller, after the lock's release.
    if (com) {
        try {
            api->co_uninitialize();
        } catch (const CallError& error) {
            if (!error.ordinary() && !pending) pending = std::current_exception();
        } catch (...) {}
    }
    host.release_lock();
    if (pending) std::rethrow_exception(pending);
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
