// The play command from the cleaned request to the reply: the refusals, COM, the search
// link, the result wait, the choice, the press and the playback check with its verdict.
// The host's objects stay behind the interfaces below; the command holds only their
// answers and the opaque elements.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/harvest_rules.h"
#include "core/play_trace.h"
#include "core/ranking.h"
#include "platform/ui_automation.h"
#include "platform/windows_api.h"

namespace kiru::play {

struct Reply {
    bool ok = false;
    std::string message;
    std::string title;
};

// The request after cleaning. `unencodable` is set when the text has no UTF-8 form; that
// failure is raised where the link is made, inside the command's guarded part.
struct Request {
    std::string query;  // UTF-8
    bool empty = false;
    std::exception_ptr unencodable;
};

// One harvest's rows, scored against the request; rows are numbered in harvest order. Any
// call may throw a CallError.
class ResultRows {
public:
    virtual ~ResultRows() = default;
    virtual std::size_t size() = 0;
    virtual double score(std::size_t row) = 0;
    // The row the command plays: the first with the highest score (ranking::FirstBest).
    // There is at least one row.
    std::size_t choose();
    virtual std::string title(std::size_t row) = 0;
    virtual std::string type(std::size_t row) = 0;
    virtual platform::Element button(std::size_t row) = 0;
};

// The rows of one walk, kept in C++ and scored against the command's request, each row
// once, when it is first asked for.
class RankedRows final : public ResultRows {
public:
    RankedRows(std::vector<harvest::Row> rows, const ranking::Query& query)
        : rows_(std::move(rows)), scores_(rows_.size()), query_(query) {}
    std::size_t size() override { return rows_.size(); }
    double score(std::size_t row) override;
    std::string title(std::size_t row) override { return rows_.at(row).title; }
    std::string type(std::size_t row) override { return std::string(rows_.at(row).type); }
    platform::Element button(std::size_t row) override { return rows_.at(row).button; }

private:
    std::vector<harvest::Row> rows_;
    std::vector<std::optional<double>> scores_;
    const ranking::Query& query_;
    ranking::RowForms forms_;
};

// What the command needs of its host besides the platform. Called on the command's thread;
// failures are CallErrors, which the command handles as the steps say.
class Services {
public:
    virtual ~Services() = default;

    // The platform identifier as the host has it (sys.platform); nullopt when it is not text.
    virtual std::optional<std::string> platform_identifier() = 0;
    // The command lock: taken for at most `seconds`, false when another command held it.
    virtual bool take_lock(double seconds) = 0;
    virtual void release_lock() noexcept = 0;
    // The UI Automation layer; null when it cannot be loaded.
    virtual std::unique_ptr<platform::UiAutomation> load_ui_automation() = 0;
    virtual void enter_screen_reader_scope() = 0;
    // `ended_by`: the failure that ended the scope, if any, which a failure of leaving
    // replaces (the host may keep it as that failure's context).
    virtual void leave_screen_reader_scope(const std::exception_ptr& ended_by) = 0;
    // The result rows of the window's search page, walked through `automation`
    // (harvest::collect), scored against the request.
    virtual std::unique_ptr<ResultRows> harvest(platform::UiAutomation& automation,
                                                const platform::Element& window) = 0;
    // Similarity of two texts, 0 to 100.
    virtual double similarity(std::string_view a, std::string_view b) = 0;
    // The debug setting (the KIRU_DEBUG environment value: the listing of the best rows)
    // and the trace setting (KIRU_TRACE: the command's trace once it is over), each read
    // anew for every command; nullopt when it is not set. And where a console line goes.
    virtual std::optional<std::string> debug_setting() = 0;
    virtual std::optional<std::string> trace_setting() = 0;
    virtual void print_line(const std::string& line) = 0;
};

inline constexpr double kLockWait = 1.0;
inline constexpr double kPollPause = 0.6;
inline constexpr double kConvincingScore = 40.0;
inline constexpr double kPlaybackCheck = 9.0;
inline constexpr double kSameTitle = 70.0;
inline constexpr std::size_t kListedRows = 5;

// Whether the platform identifier names Windows ("win32"; nullopt: not text, so not).
bool runs_on_windows(const std::optional<std::string>& platform);
// Whether CoInitializeEx's answer leaves COM initialised on the thread, to be paired with
// CoUninitialize: S_OK, S_FALSE (already initialised in the same model) and any other
// success code. RPC_E_CHANGED_MODE (the thread is in the single-threaded apartment already)
// and every failure leave nothing to pair.
bool com_initialised(platform::HResult answer);
// Whether the debug setting asks for the listing of the best rows before the press: any
// text but "" does, even "0".
bool debug_listing_wanted(const std::optional<std::string>& setting);

// The whole command. `api` null: there is no desktop to control (refused as an error
// once the lock is held). Errors that are not ordinary pass on after the clean-up; so do
// the host's failures before the lock is taken. A command that took the lock writes its
// steps into `trace` (recorded set; refusals before the lock leave it alone) and, with the
// debug setting, prints them once the lock is free.
Reply run(const Request& request, double timeout, platform::WindowsApi* api, Services& host,
          Trace* trace = nullptr);

// The now-playing text of the window: what follows "Now playing:" in the first Group named
// so, stripped; "" when none or when the window cannot be read. Only a failure that is not
// ordinary passes on.
std::string now_playing(platform::UiAutomation& automation, const platform::Element& window);

// How many per-row play buttons the window shows (the readiness count).
int count_play_buttons(platform::UiAutomation& automation, const platform::Element& window);

}  // namespace kiru::play
