#include "core/play_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_ui_automation.h"
#include "fake_windows_api.h"

namespace kiru::play {
namespace {

using platform::CallError;
using Kind = CallError::Kind;
using testing::FakeUiAutomation;
using testing::FakeWindowsApi;

// Has to differ from the other window's handle, because the fake desktop looks windows up by it.
constexpr platform::WindowHandle kSpotify = 0x10010;

// The score is fixed by the test, so a case chooses directly whether a row is convincing.
struct Row {
    std::string title;
    double score;
    std::string type = "track";
};

class FakeRows : public ResultRows {
public:
    // Takes a copy of the rows, so a harvest keeps what the host had at that moment. The
    // automation is only referred to and must outlive this object.
    FakeRows(std::vector<Row> rows, FakeUiAutomation& automation)
        : rows_(std::move(rows)), automation_(automation) {}
    std::size_t size() override { return rows_.size(); }
    double score(std::size_t row) override { return rows_.at(row).score; }
    std::string title(std::size_t row) override { return rows_.at(row).title; }
    std::string type(std::size_t row) override { return rows_.at(row).type; }
    // Builds a new element at each call, so a press is recognised by the button's name and not by
    // its address.
    platform::Element button(std::size_t row) override { return automation_.button_named(rows_.at(row).title); }

private:
    std::vector<Row> rows_;
    FakeUiAutomation& automation_;
};

// The host's side: the lock, the keeper scope, the ranking's rows (given by the test) and
// an exact-match similarity.
struct FakeServices : Services {
    explicit FakeServices(FakeWindowsApi& api) : api_(api) {}

    // No value stands for an identifier that is not text.
    std::optional<std::string> platform = "win32";
    bool lock_free = true;
    bool locked = false;
    bool ui_automation = true;
    std::optional<Kind> harvest_throws;
    std::optional<std::string> debug = std::nullopt;
    std::optional<std::string> tracing = std::nullopt;  // the trace setting
    std::vector<std::string> lines;
    std::vector<std::string> scope;  // "enter" / "leave"
    std::vector<Row> rows;
    std::vector<std::size_t> harvested_at;  // the poll (pauses so far) of each harvest
    double harvest_takes = 0;               // seconds on the clock
    // Fails only lines that begin with the trace tag; lines of the listing still get through.
    std::optional<Kind> trace_print_throws;
    FakeUiAutomation automation;

    std::optional<std::string> platform_identifier() override { return platform; }
    bool take_lock(double seconds) override {
        // The command must ask for the lock with a wait of one second. A refusal leaves `locked`
        // false, so expect_clean() also holds after it.
        EXPECT_EQ(seconds, 1.0);
        if (!lock_free) return false;
        locked = true;
        return true;
    }
    void release_lock() noexcept override { locked = false; }
    std::unique_ptr<platform::UiAutomation> load_ui_automation() override {
        // Null tells the command that no UI Automation layer could be loaded, which it answers
        // with a reply of its own.
        if (!ui_automation) return nullptr;
        return std::make_unique<Forwarding>(automation);
    }
    void enter_screen_reader_scope() override { scope.push_back("enter"); }
    void leave_screen_reader_scope(const std::exception_ptr&) override { scope.push_back("leave"); }
    std::unique_ptr<ResultRows> harvest(platform::UiAutomation& walked, const platform::Element& window) override {
        // Recorded before anything can fail, so a harvest that throws is counted too.
        harvested_at.push_back(api_.sleeps.size());
        // The visitor ignores the elements, because the rows come from the test. The walk is made
        // for its calls, which give the harvest step of the trace a number to report.
        walked.for_each_descendant(window, [](const platform::Element&) {});
        // Moves the clock without a pause: the harvest takes time in the trace but does not count
        // as a poll.
        api_.clock += harvest_takes;
        if (harvest_throws) throw CallError(*harvest_throws, "harvest failed");
        return std::make_unique<FakeRows>(rows, automation);
    }
    // Two empty texts do not match, so a blank now-playing text can never pass for the song.
    double similarity(std::string_view a, std::string_view b) override { return a == b && !a.empty() ? 100 : 0; }
    std::optional<std::string> debug_setting() override { return debug; }
    std::optional<std::string> trace_setting() override { return tracing; }
    void print_line(const std::string& line) override {
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        if (trace_print_throws && line.rfind("[Spotify] trace", 0) == 0)
            throw CallError(*trace_print_throws, "print failed");
        lines.push_back(line);
    }
    // The lines of the listing, then those of the trace.
    std::vector<std::string> listing() const { return lines_where(false); }
    std::vector<std::string> trace_lines() const { return lines_where(true); }

private:
    // The command owns the layer it loads; this one passes through to the test's.
    struct Forwarding : platform::UiAutomation {
        explicit Forwarding(FakeUiAutomation& to) : to_(to) {}
        platform::Element window(platform::WindowHandle h) override { return to_.window(h); }
        void for_each_descendant(const platform::Element& r,
                                 const std::function<void(const platform::Element&)>& visit) override {
            to_.for_each_descendant(r, visit);
        }
        std::vector<platform::Element> descendants(const platform::Element& r, std::string_view t) override {
            return to_.descendants(r, t);
        }
        std::string name(const platform::Element& e) override { return to_.name(e); }
        std::string control_type(const platform::Element& e) override { return to_.control_type(e); }
        void invoke(const platform::Element& e) override { to_.invoke(e); }
        void click(const platform::Element& e) override { to_.click(e); }
        // Has to be passed through as well. Without this override the wrapper would still compile,
        // but it would answer with the base class's default instead of the fake's tally.
        std::optional<platform::CallTally> calls_made() const override { return to_.calls_made(); }
        FakeUiAutomation& to_;
    };
    // Keeps a line when being a trace line equals `trace`, so one loop serves both kinds and
    // preserves their order.
    std::vector<std::string> lines_where(bool trace) const {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if ((line.rfind("[Spotify] trace", 0) == 0) == trace) found.push_back(line);
        return found;
    }
    FakeWindowsApi& api_;
};

// A fixture whose desktop and host the test bodies set up and read directly.
struct PlayTest : ::testing::Test {
    // Spotify stands second in the list, and spotify_title() and the test that removes the window
    // with pop_back() rely on that. Six buttons in every poll are enough to count as filled and
    // repeat at once, so by default the first harvest comes in poll 2.
    PlayTest() {
        api.windows = {{0x20000, "Notepad", "notes.txt - Notepad", 7},
                       {kSpotify, "Chrome_WidgetWin_1", "Spotify Premium", 8}};
        api.images = {{7, "C:\\Windows\\notepad.exe"},
                      {8, "C:\\Users\\a\\AppData\\Roaming\\Spotify\\Spotify.exe"}};
        host.automation.play_buttons = [] { return 6; };
    }

    // Marks the request as empty just when the query is, as the refusal of an empty query needs.
    // Without a trace argument the run records into none.
    Reply play(const std::string& query = "tum hi ho", double timeout = 25.0, Trace* trace = nullptr) {
        Request request;
        request.query = query;
        request.empty = query.empty();
        return run(request, timeout, &api, host, trace);
    }
    std::string& spotify_title() { return api.windows[1].title; }
    // Polls of the result wait and of the playback check alike are counted in pauses.
    std::size_t polls() const { return api.sleeps.size(); }
    // Holds after replies and exceptions alike: the lock is free, COM is balanced, and the
    // screen-reader scope was either never entered or entered and left exactly once. After two
    // runs that reach the scope the last part fails unless `scope` was cleared between them.
    void expect_clean() const {
        EXPECT_FALSE(host.locked);
        EXPECT_EQ(api.com_depth, 0);
        if (!host.scope.empty()) {
            EXPECT_EQ(host.scope, (std::vector<std::string>{"enter", "leave"}));
        }
    }

    FakeWindowsApi api;
    FakeServices host{api};
};

const std::string kNoResults =
    "⚠️ Spotify khula par 'tum hi ho' ke search result nahi mile (login/internet check karo). "
    "Search page khula hai — wahan se chala sakte ho.";
const std::string kNotStarted =
    "⚠️ 'Tum Hi Ho' ka Play dabaya par gaana shuru hota nahi dikha "
    "(ad chal raha ho sakta hai ya Spotify free limit).";

// The result wait

struct Readiness {
    const char* name;
    std::vector<int> counts;   // play buttons in poll 1, 2, ...; the last repeats
    std::size_t harvested_at;  // 0: never
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of raw bytes.
void PrintTo(const Readiness& readiness, std::ostream* out) { *out << readiness.name; }

class ReadinessTest : public PlayTest, public ::testing::WithParamInterface<Readiness> {};

// With a timeout of 20 seconds the last eight begin at 12, while these cases harvest by poll 3 at
// 1.8 seconds. A harvest here is therefore due to the repeated count alone.
TEST_P(ReadinessTest, HarvestsOnceTheCountRepeats) {
    std::vector<int> counts = GetParam().counts;
    // A poll pauses before it counts, so polls() is already 1 at the first count and the index
    // starts at 0. The minimum keeps the last entry in use once the list runs out.
    host.automation.play_buttons = [&] { return counts[std::min(polls(), counts.size()) - 1]; };
    host.rows = {{"Tum Hi Ho", 90}};
    Reply reply = play("tum hi ho", 20);
    if (GetParam().harvested_at == 0) {
        EXPECT_TRUE(host.harvested_at.empty());
        EXPECT_EQ(reply.message, kNoResults);
    } else {
        ASSERT_FALSE(host.harvested_at.empty());
        EXPECT_EQ(host.harvested_at.front(), GetParam().harvested_at);
        EXPECT_EQ(host.harvested_at.size(), 1u);  // convincing: the wait ends at once
    }
    expect_clean();
}

// In ThinPollBetween the poll with 2 buttons is passed over and does not erase the remembered 10,
// so the 10 in poll 3 counts as a repeat. ChangedThenRepeated does replace the remembered number:
// 12 has to come twice.
INSTANTIATE_TEST_SUITE_P(Counts, ReadinessTest,
                         ::testing::Values(Readiness{"Repeated", {10, 10}, 2},
                                           Readiness{"ChangedThenRepeated", {10, 12, 12}, 3},
                                           Readiness{"ThinPollBetween", {10, 2, 10}, 3},
                                           Readiness{"ThreeIsFilled", {3, 3}, 2},
                                           Readiness{"NeverFilled", {2}, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// Five seconds are less than the final stretch of eight, so each poll would be harvested if two
// buttons were enough. The good row waiting in the host shows that only the count holds the
// harvest back.
TEST_F(PlayTest, FewerThanThreeButtonsNeverHarvestEvenInTheFinalStretch) {
    host.automation.play_buttons = [] { return 2; };
    host.rows = {{"Tum Hi Ho", 90}};
    EXPECT_EQ(play("tum hi ho", 5).message, kNoResults);
    EXPECT_TRUE(host.harvested_at.empty());
    EXPECT_TRUE(host.automation.presses.empty());
}

TEST_F(PlayTest, InTheFinalStretchEveryFilledPollIsHarvested) {
    // A different count in every poll, so only the last eight seconds harvest: polls 21
    // (12.6 s) to 34 (20.4 s, the last one begun before the 20.3 s deadline).
    host.automation.play_buttons = [&] { return 3 + static_cast<int>(polls()); };
    // A score of 10 does not end the wait, so the harvests go on until the deadline.
    host.rows = {{"Despacito", 10}};
    play("tum hi ho", 20.3);
    std::vector<std::size_t> expected;
    for (std::size_t poll = 21; poll <= 34; ++poll) expected.push_back(poll);
    EXPECT_EQ(host.harvested_at, expected);
}

// Polls begin at 0, 0.6 and so on up to 3.0 seconds, which makes six before 3.1. Poll 2 shows a
// single button and is left out; the others are harvested although no count repeats.
TEST_F(PlayTest, WithAShortTimeoutTheWholeWaitIsTheFinalStretch) {
    host.automation.play_buttons = [&] { return polls() == 2 ? 1 : 3 + static_cast<int>(polls()); };
    host.rows = {{"Despacito", 10}};
    play("tum hi ho", 3.1);
    EXPECT_EQ(host.harvested_at, (std::vector<std::size_t>{1, 3, 4, 5, 6}));
}

TEST_F(PlayTest, OnlyAScoreAboveFortyEndsTheWaitEarly) {
    for (double score : {40.0, std::nextafter(40.0, 100.0)}) {
        FakeWindowsApi fresh_api = api;
        FakeServices fresh(fresh_api);
        fresh.automation.play_buttons = [] { return 6; };
        fresh.rows = {{"Other", 10}, {"Tum Hi Ho", score}};
        Request request{"tum hi ho", false, nullptr};
        run(request, 10, &fresh_api, fresh);
        if (score > 40) {
            EXPECT_EQ(fresh.harvested_at, std::vector<std::size_t>{2});
        } else {
            EXPECT_GT(fresh.harvested_at.size(), 5u);  // waited to the deadline, harvesting as it went
            EXPECT_GE(fresh_api.clock - 1000.0, 10.0);
        }
        EXPECT_EQ(fresh.automation.presses, std::vector<std::string>{"invoke Play Tum Hi Ho"});
    }
}

TEST_F(PlayTest, AFailedHarvestReplacesAnEarlierGoodOne) {
    host.rows = {{"Tum Hi Ho", 20}};
    // The harvest's walk asks for the buttons as well, after the harvest was recorded. The switch
    // is therefore thrown inside the third harvest, which fails itself: two harvests succeed and
    // all from the third on fail. The rows scoring 20 from the earlier ones must not be used at
    // the deadline.
    host.automation.play_buttons = [&] {
        if (host.harvested_at.size() > 2) host.harvest_throws = Kind::Ordinary;
        return 6;
    };
    EXPECT_EQ(play("tum hi ho", 5).message, kNoResults);
    EXPECT_GT(host.harvested_at.size(), 3u);
    expect_clean();
}

// With no time left the command still opens the search, once per run, and then reports that it
// found nothing without a single pause.
TEST_F(PlayTest, NoPollWithoutTime) {
    for (double timeout : {0.0, -3.0}) {
        api.sleeps.clear();
        host.scope.clear();
        EXPECT_EQ(play("tum hi ho", timeout).message, kNoResults);
        EXPECT_TRUE(api.sleeps.empty());
    }
    EXPECT_EQ(api.opened_links.size(), 2u);
}

// An ordinary failure to read the window makes that poll count zero buttons; it neither ends the
// wait nor turns into an error reply.
TEST_F(PlayTest, AnUnreadableWindowCountsNoButtons) {
    host.automation.window_throws = Kind::Ordinary;
    host.rows = {{"Tum Hi Ho", 90}};
    EXPECT_EQ(play("tum hi ho", 5).message, kNoResults);
    EXPECT_TRUE(host.harvested_at.empty());
}

// The playback check and its verdict

struct Check {
    // One case of the check after the press. An empty `title_after` removes the window, and
    // `check_polls` is 1 when the first look settles the matter and 15 when the check runs to its
    // end.
    const char* name;
    std::string title_before, np_before;  // before the press
    std::string title_after, np_after;    // from the press on
    bool ok;
    std::size_t check_polls;
};

void PrintTo(const Check& check, std::ostream* out) { *out << check.name; }

class VerdictTest : public PlayTest, public ::testing::WithParamInterface<Check> {};

TEST_P(VerdictTest, Verdict) {
    const Check& check = GetParam();
    spotify_title() = check.title_before;
    host.automation.now_playing_group = "Now playing: " + check.np_before;
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.on_press = [&] {
        if (check.title_after.empty())
            api.windows.pop_back();  // the window goes away
        else
            spotify_title() = check.title_after;
        host.automation.now_playing_group = "Now playing: " + check.np_after;
    };
    Reply reply = play();
    // Six buttons repeat in poll 2 and a score of 90 ends the wait there, so the pauses beyond two
    // belong to the playback check.
    const std::size_t wait_polls = 2;
    EXPECT_EQ(polls() - wait_polls, check.check_polls);
    EXPECT_EQ(reply.ok, check.ok);
    if (check.ok) {
        EXPECT_EQ(reply.title, check.title_after);
        EXPECT_EQ(reply.message, "▶️ Spotify par chal raha hai: " + check.title_after);
    } else {
        // Without a verdict of playing, the reply names the row that was pressed instead of the
        // window's title.
        EXPECT_EQ(reply.title, "Tum Hi Ho");
        EXPECT_EQ(reply.message, kNotStarted);
    }
    expect_clean();
}

// AlreadyPlaying passes although nothing changes, because the now-playing text is the song that
// was asked for. The advertisement changes that text and so ends the check after one poll, but its
// window title is not that of a song. "Spotify - Home" has the form of a song title and still does
// not count as one.
INSTANTIATE_TEST_SUITE_P(
    Checks, VerdictTest,
    ::testing::Values(
        Check{"NewTitleAndNowPlaying", "Spotify Premium", "", "Arijit Singh - Tum Hi Ho", "Tum Hi Ho", true, 1},
        Check{"AlreadyPlaying", "Arijit Singh - Tum Hi Ho", "Tum Hi Ho", "Arijit Singh - Tum Hi Ho", "Tum Hi Ho",
              true, 1},
        Check{"NewTitleWithoutNowPlaying", "Spotify Premium", "", "Arijit Singh - Tum Hi Ho", "", true, 1},
        Check{"NowPlayingChangedUnderTheSameTitle", "Pritam - Kesariya", "Kesariya", "Pritam - Kesariya",
              "Channa Mereya", true, 1},
        Check{"AdvertisementChangesNowPlayingOnly", "Spotify Free", "", "Advertisement", "Spotify Ad", false, 1},
        Check{"WindowGoesAway", "Spotify Premium", "", "", "", false, 15},
        Check{"NothingChanges", "Spotify Premium", "", "Spotify Premium", "", false, 15},
        Check{"SpotifyTitlesAreNotPlayingTitles", "Spotify Premium", "", "Spotify - Home", "", false, 15}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PlayTest, ACheckWhoseLoopRanOutIsStillDecidedOnItsLastPoll) {
    // The same playing title as before, now-playing text unreadable: nothing ends the loop,
    // and nothing in the verdict holds either.
    spotify_title() = "Arijit Singh - Tum Hi Ho";
    // An empty string removes the groups altogether, while the default "Now playing: " is a group
    // whose text is blank.
    host.automation.now_playing_group = "";
    host.rows = {{"Tum Hi Ho", 90}};
    Reply reply = play();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(polls() - 2, 15u);
}

TEST_F(PlayTest, ANowPlayingTextGoneBlankIsNoChange) {
    // Just after the press the bar shows nothing for one poll while the old song's title
    // stays: the check waits for the new song rather than take the old one for it.
    spotify_title() = "Someone - Old Song";
    host.automation.now_playing_group = "Now playing: Old Song";
    host.rows = {{"Tum Hi Ho", 90}};
    std::size_t pressed_after = 0;
    host.automation.on_press = [&] {
        host.automation.now_playing_group = "";
        pressed_after = polls();
    };
    api.on_sleep = [&](double) {
        // A pause is recorded before this callback runs, so the change comes in the second pause
        // after the press. The test for zero matters: before the press the sum would be 2, and the
        // song would already change during the second poll of the result wait.
        if (pressed_after == 0 || polls() != pressed_after + 2) return;
        spotify_title() = "Arijit Singh - Tum Hi Ho";
        host.automation.now_playing_group = "Now playing: Tum Hi Ho";
    };
    Reply reply = play();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.title, "Arijit Singh - Tum Hi Ho");
    EXPECT_EQ(polls() - pressed_after, 2u);
}

// The press

TEST_F(PlayTest, AButtonWithoutInvokeIsClicked) {
    // The fake records a press only when it worked, so the failed invoke leaves no entry and the
    // click stands alone.
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.invoke_throws = Kind::Ordinary;
    host.automation.on_press = [&] { spotify_title() = "Arijit Singh - Tum Hi Ho"; };
    EXPECT_TRUE(play().ok);
    EXPECT_EQ(host.automation.presses, std::vector<std::string>{"click Play Tum Hi Ho"});
}

// The failed invoke is forgiven, but there is nothing to fall back on after the click. The kind
// OperatingSystem appears as OSError in the reply, and no title is given.
TEST_F(PlayTest, AFailedClickIsASpotifyError) {
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.invoke_throws = Kind::Ordinary;
    host.automation.click_throws = Kind::OperatingSystem;
    Reply reply = play();
    EXPECT_EQ(reply.message, "❌ Spotify error: OSError: cannot press");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.title, "");
    expect_clean();
}

// B and D tie at 60: the earlier row is pressed, and ties keep their row order in the listing. Of
// the six rows the lowest, C, drops out.
TEST_F(PlayTest, TheBestRowIsPressedAndTheListingShowsTheBestFive) {
    host.debug = "1";
    host.rows = {{"A", 1}, {"B", 60, "album"}, {"C", -999}, {"D", 60}, {"E", 5}, {"F", 7}};
    play();
    EXPECT_EQ(host.automation.presses, std::vector<std::string>{"invoke Play B"});
    EXPECT_EQ(host.listing(),
              (std::vector<std::string>{"[Spotify]    60.0 album    B", "[Spotify]    60.0 track    D",
                                        "[Spotify]     7.0 track    F", "[Spotify]     5.0 track    E",
                                        "[Spotify]     1.0 track    A"}));
}

// What counts is whether the text is empty, not what it says, so "0" and a single space switch the
// output on. Each setting is tried with the other unset, to show that neither brings the other's
// lines along.
TEST_F(PlayTest, TheListingAndTheTraceEachOnlyWithItsOwnSettingOtherThanEmpty) {
    const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, false},
                                                                 {"", false},
                                                                 {"0", true},
                                                                 {"yes", true},
                                                                 {" ", true}};
    host.rows = {{"A", 50}};
    for (const auto& [setting, on] : cases) {
        host.debug = setting;
        host.tracing = std::nullopt;
        host.lines.clear();
        play();
        EXPECT_EQ(host.listing().size(), on ? 1u : 0u) << setting.value_or("(unset)");
        EXPECT_TRUE(host.trace_lines().empty()) << setting.value_or("(unset)");

        host.debug = std::nullopt;
        host.tracing = setting;
        host.lines.clear();
        play();
        EXPECT_TRUE(host.listing().empty()) << setting.value_or("(unset)");
        EXPECT_EQ(host.trace_lines().empty(), !on) << setting.value_or("(unset)");
    }
}

// Refusals, COM and errors

TEST_F(PlayTest, RefusalsBeforeTheLock) {
    EXPECT_EQ(play("").message, "❌ Kaunsa gaana chalana hai? Naam batao.");
    host.platform = "linux";
    EXPECT_EQ(play().message, "❌ Spotify control sirf Windows par.");
    // Restored so that the next run gets past the platform check and reaches the lock.
    host.platform = "win32";
    host.lock_free = false;
    EXPECT_EQ(play().message, "⏳ Spotify ka pichla kaam chal raha hai — thodi der baad try karo.");
    EXPECT_TRUE(api.opened_links.empty());
    EXPECT_EQ(api.com_depth, 0);
}

// The comparison is exact: another case or a trailing space is refused, and so is an identifier
// that is not text.
TEST(WindowsCheck, OnlyTheExactWindowsIdentifier) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"win32", true},   {"linux", false}, {"Win32", false},     {"win32 ", false},
        {"cygwin", false}, {"", false},      {std::nullopt, false}};
    for (const auto& [platform, windows] : cases)
        EXPECT_EQ(runs_on_windows(platform), windows) << platform.value_or("(not text)");
}

TEST_F(PlayTest, RepliesOfTheGuardedPart) {
    // The layer is loaded before the link is opened, so without it Spotify is not started at all.
    host.ui_automation = false;
    EXPECT_EQ(play().message, "❌ `pip install pywinauto` chahiye (Spotify control ke liye).");
    EXPECT_TRUE(api.opened_links.empty());
    expect_clean();

    host.ui_automation = true;
    // Only the operating-system kind is read as Spotify not being installed; the ordinary kind
    // further down ends in the general error reply.
    api.shell_open_throws = Kind::OperatingSystem;
    EXPECT_EQ(
        play().message,
        "❌ Spotify installed nahi mila (spotify: link khul nahi raha). Microsoft Store se Spotify install karo.");
    api.shell_open_throws = Kind::Ordinary;
    EXPECT_EQ(play().message, "❌ Spotify error: RuntimeError: No application is associated");
    // Opening the link comes before the screen-reader scope, so neither failure enters it.
    EXPECT_TRUE(host.scope.empty());
    expect_clean();

    // The query is blank but not marked empty, so the run gets past that refusal and reports the
    // stored exception. Opening links is still set to fail here, and the reply shows that the
    // stored exception comes first.
    Request unencodable{"", false, std::make_exception_ptr(CallError(Kind::Ordinary, "no UTF-8 form"))};
    EXPECT_EQ(run(unencodable, 0, &api, host).message, "❌ Spotify error: RuntimeError: no UTF-8 form");
    // A missing desktop is answered with an error reply as well, and the lock is released
    // afterwards.
    EXPECT_EQ(run(Request{"x", false, nullptr}, 0, nullptr, host).message,
              "❌ Spotify error: RuntimeError: no Windows desktop to control");
    expect_clean();
}

TEST_F(PlayTest, TheLinkIsOpenedAfterTheTitleIsRead) {
    api.on_shell_open = [&](const std::string&) { spotify_title() = "Arijit Singh - Tum Hi Ho"; };
    host.rows = {{"Tum Hi Ho", 90}};
    Reply reply = play("Beyoncé/AC DC");
    // The é becomes its two UTF-8 bytes, each percent-encoded, and the space becomes %20, while
    // the slash stays as it is.
    EXPECT_EQ(api.opened_links, std::vector<std::string>{"spotify:search:Beyonc%C3%A9/AC%20DC"});
    // The title changed after it was read: that counts as a change.
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(polls() - 2, 1u);
}

struct ComCase {
    const char* name;
    platform::HResult answer;
    std::optional<Kind> throws;
    int uninitialisations;  // by the command: 1 when paired
};

void PrintTo(const ComCase& com, std::ostream* out) { *out << com.name; }

class ComTest : public PlayTest, public ::testing::WithParamInterface<ComCase> {};

// No COM answer in these cases stops the song from playing. What differs is whether CoUninitialize
// is called and what the first step of the trace records: the result code if there was one,
// otherwise the error.
TEST_P(ComTest, ComIsMultiThreadedAndPairedOnlyWhenTheCallInitialisedIt) {
    api.com_answer = GetParam().answer;
    api.com_throws = GetParam().throws;
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.on_press = [&] { spotify_title() = "Arijit Singh - Tum Hi Ho"; };
    // Whatever COM answered, the command goes on.
    Trace trace;
    EXPECT_TRUE(play("tum hi ho", 25.0, &trace).ok);
    EXPECT_EQ(api.com_requests, std::vector<std::uint32_t>{platform::kCoinitMultithreaded});
    EXPECT_EQ(api.com_uninitialisations, GetParam().uninitialisations);
    expect_clean();
    const auto& com = std::get<ComStep>(trace.steps.at(0));
    EXPECT_EQ(com.hresult, GetParam().throws ? std::nullopt : std::optional<platform::HResult>(GetParam().answer));
    EXPECT_EQ(com.initialised, GetParam().uninitialisations == 1);
    EXPECT_EQ(com.error.has_value(), GetParam().throws.has_value());
}

// S_FALSE means the thread was initialised already, but it is a success and must be paired like
// S_OK. The other two codes are negative as signed numbers, hence failures, and an extra
// CoUninitialize would take away an initialisation the command does not own.
INSTANTIATE_TEST_SUITE_P(
    Answers, ComTest,
    ::testing::Values(ComCase{"Initialised", platform::kSOk, std::nullopt, 1},
                      ComCase{"AlreadyInitialisedAlike", platform::kSFalse, std::nullopt, 1},
                      ComCase{"ThreadInTheOtherModel", platform::kRpcEChangedMode, std::nullopt, 0},
                      ComCase{"OutOfMemory", static_cast<platform::HResult>(0x8007000E), std::nullopt, 0},
                      ComCase{"CallRaises", platform::kSOk, Kind::Ordinary, 0},
                      ComCase{"CallRaisesAnOsError", platform::kSOk, Kind::OperatingSystem, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// Unlike the ordinary and operating-system errors, an interrupt is not swallowed here. It leaves
// run() before the link is opened, and the lock is still given back.
TEST_F(PlayTest, AnInterruptOfComInitialisationPassesOnWithNothingToPair) {
    api.com_throws = Kind::NotOrdinary;
    EXPECT_THROW(play(), CallError);
    EXPECT_EQ(api.com_uninitialisations, 0);
    EXPECT_TRUE(api.opened_links.empty());
    expect_clean();
}

TEST_F(PlayTest, AnInterruptPassesOnAfterTheCleanUp) {
    host.rows = {{"Despacito", 10}};
    api.on_sleep = [&](double) {
        // Thrown inside the third pause of the result wait, which is still going because a score
        // of 10 does not end it.
        if (api.sleeps.size() == 3) throw CallError(Kind::NotOrdinary, "KeyboardInterrupt");
    };
    EXPECT_THROW(play(), CallError);
    expect_clean();
    // Checked separately because expect_clean() also accepts a scope that was never entered.
    EXPECT_EQ(host.scope, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(PlayTest, AnInterruptInComUninitialisationPassesOnAnErrorIsIgnored) {
    struct Uninit : FakeWindowsApi {
        std::optional<Kind> fails;
        void co_uninitialize() override {
            // Balances the count before failing, so the failure is one reported after the work was
            // done.
            FakeWindowsApi::co_uninitialize();
            if (fails) throw CallError(*fails, "CoUninitialize");
        }
    };
    // Only the windows and images are copied, enough for Spotify to be found. The host still
    // refers to the fixture's desktop, which does no harm here: with a timeout of zero it is not
    // asked for a harvest.
    Uninit uninit;
    uninit.windows = api.windows;
    uninit.images = api.images;
    Request request{"tum hi ho", false, nullptr};
    uninit.fails = Kind::Ordinary;
    EXPECT_EQ(run(request, 0, &uninit, host).message, kNoResults);
    uninit.fails = Kind::NotOrdinary;
    EXPECT_THROW(run(request, 0, &uninit, host), CallError);
    // The interrupt came out of the clean-up itself, and the lock had to be released even so.
    EXPECT_FALSE(host.locked);
}

// The trace

std::vector<std::string> step_names(const Trace& trace) {
    std::vector<std::string> names;
    for (const TraceStep& step : trace.steps) names.push_back(step_name(step));
    return names;
}

// Copies out the steps of one type in the order they were recorded; get_if gives null for the
// others.
template <typename Step>
std::vector<Step> steps_of(const Trace& trace) {
    std::vector<Step> found;
    for (const TraceStep& step : trace.steps)
        if (const Step* wanted = std::get_if<Step>(&step)) found.push_back(*wanted);
    return found;
}

// Calls into Spotify, as the fake counts them: a count of the buttons is the window, the
// search and each button's name (six play buttons and one too short); reading the
// now-playing text the search and two group names; the harvest's walk one call and one per
// element (seven buttons, two groups).
constexpr std::uint64_t kPollCalls = 1 + 1 + 7;
constexpr std::uint64_t kNowPlayingCalls = 1 + 2;
constexpr std::uint64_t kHarvestCalls = 1 + 9;

TEST_F(PlayTest, TheTraceOfAPlayedSongHasEveryStepWithItsTimesAndCalls) {
    // The second row is convincing, so the harvest stops scoring there and the trace lists only 10
    // and 90. The choice still looks at all the rows and takes the third with 95.
    host.rows = {{"Other", 10}, {"Tum Hi Ho", 90}, {"Never scored", 95}};
    host.harvest_takes = 0.25;
    host.automation.on_press = [&] {
        spotify_title() = "Arijit Singh - Tum Hi Ho";
        host.automation.now_playing_group = "Now playing: Tum Hi Ho";
    };
    Trace trace;
    Reply reply = play("tum hi ho", 25.0, &trace);
    ASSERT_TRUE(reply.ok);

    EXPECT_TRUE(trace.recorded);
    EXPECT_EQ(trace.query, "tum hi ho");
    EXPECT_EQ(trace.timeout, 25.0);
    EXPECT_EQ(trace.message, reply.message);
    ASSERT_TRUE(trace.duration);
    // Two polls, the harvest and one check; the press itself takes no time on the fake clock.
    EXPECT_NEAR(*trace.duration, 0.6 + 0.6 + 0.25 + 0.6, 1e-9);
    EXPECT_EQ(step_names(trace), (std::vector<std::string>{"com", "search", "poll", "poll", "harvest", "choice",
                                                           "now_playing", "press", "check", "verdict"}));

    auto search = std::get<SearchStep>(trace.steps[1]);
    EXPECT_EQ(search.title_before, "Spotify Premium");
    EXPECT_EQ(search.link, "spotify:search:tum%20hi%20ho");

    auto polls = steps_of<PollStep>(trace);
    for (std::size_t n = 0; n < polls.size(); ++n) {
        EXPECT_NEAR(polls[n].at.value(), 0.6 * static_cast<double>(n), 1e-9);
        EXPECT_NEAR(polls[n].duration.value(), 0.6, 1e-9);
        EXPECT_TRUE(polls[n].window);
        EXPECT_EQ(polls[n].buttons, 6);
        // The loop starts at 0, so this is poll 2, where the count of six repeats.
        EXPECT_EQ(polls[n].harvest, n == 1);
        EXPECT_EQ(polls[n].calls, kPollCalls);
        EXPECT_FALSE(polls[n].error);
    }

    auto harvest = std::get<HarvestStep>(trace.steps[4]);
    EXPECT_NEAR(harvest.at.value(), 1.2, 1e-9);
    EXPECT_NEAR(harvest.duration.value(), 0.25, 1e-9);
    EXPECT_EQ(harvest.rows, 3u);
    EXPECT_EQ(harvest.scores, (std::vector<double>{10, 90}));  // up to the convincing row
    EXPECT_TRUE(harvest.convincing);
    EXPECT_EQ(harvest.calls, kHarvestCalls);

    auto choice = std::get<ChoiceStep>(trace.steps[5]);
    EXPECT_EQ(choice.row, 2u);
    EXPECT_EQ(choice.title, "Never scored");
    auto before = std::get<NowPlayingStep>(trace.steps[6]);
    EXPECT_EQ(before.text, "");
    EXPECT_EQ(before.calls, kNowPlayingCalls);
    auto press = std::get<PressStep>(trace.steps[7]);
    EXPECT_EQ(press.path, "invoke");
    EXPECT_FALSE(press.invoke_error);
    EXPECT_EQ(press.calls, 1u);

    auto check = std::get<CheckStep>(trace.steps[8]);
    // The harvest began at 1.2 and took 0.25 seconds.
    EXPECT_NEAR(check.at.value(), 1.45, 1e-9);
    EXPECT_NEAR(check.duration.value(), 0.6, 1e-9);
    EXPECT_EQ(check.title, "Arijit Singh - Tum Hi Ho");
    EXPECT_EQ(check.now_playing, "Tum Hi Ho");
    EXPECT_TRUE(check.changed);
    // The verdict can be good all the same, because the changed now-playing text and the song
    // title in the window are enough.
    EXPECT_FALSE(check.matches);  // the fake's similarity: "Never scored" is not "Tum Hi Ho"
    EXPECT_EQ(check.calls, kNowPlayingCalls);
    auto verdict = std::get<VerdictStep>(trace.steps[9]);
    EXPECT_TRUE(verdict.ok);
    EXPECT_EQ(verdict.title, "Arijit Singh - Tum Hi Ho");
}

TEST_F(PlayTest, TheTraceShowsTheClickFallbackAndWhyInvokeFailed) {
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.invoke_throws = Kind::Ordinary;
    Trace trace;
    Reply reply = play("tum hi ho", 25.0, &trace);
    EXPECT_FALSE(reply.ok);
    auto press = steps_of<PressStep>(trace).at(0);
    EXPECT_EQ(press.path, "click");
    EXPECT_EQ(press.invoke_error, "RuntimeError: cannot press");
    // The fake counts a call before it throws, so the failed invoke and the click make two.
    EXPECT_EQ(press.calls, 2u);
    auto checks = steps_of<CheckStep>(trace);
    ASSERT_EQ(checks.size(), 15u);  // the whole check ran
    // The first check starts at 1.2 seconds, right after the second poll, and the fifteenth comes
    // 14 pauses later.
    EXPECT_NEAR(checks.back().at.value(), 1.2 + 14 * 0.6, 1e-9);
    EXPECT_FALSE(std::get<VerdictStep>(trace.steps.back()).ok);
    EXPECT_EQ(trace.message, kNotStarted);
}

// Five pauses of 0.6 seconds use up the three seconds. Without rows there is no choice, so the
// trace ends with the polls and has no verdict, though the message is still recorded.
TEST_F(PlayTest, TheTraceOfAWaitThatRanOutHasEveryPollAndNoPress) {
    host.automation.play_buttons = [] { return 2; };
    Trace trace;
    EXPECT_EQ(play("tum hi ho", 3.0, &trace).message, kNoResults);
    EXPECT_EQ(step_names(trace),
              (std::vector<std::string>{"com", "search", "poll", "poll", "poll", "poll", "poll"}));
    for (const PollStep& poll : steps_of<PollStep>(trace)) {
        EXPECT_EQ(poll.buttons, 2);
        EXPECT_FALSE(poll.harvest);
    }
    EXPECT_EQ(trace.message, kNoResults);
    EXPECT_NEAR(trace.duration.value(), 3.0, 1e-9);
}

TEST_F(PlayTest, TheTraceTellsWhyAPollCountedNothingAndAHarvestFailed) {
    std::size_t poll = 0;
    host.automation.play_buttons = [&] { return 6; };
    host.automation.window_throws = Kind::Ordinary;
    api.on_sleep = [&](double) {
        // Runs after the pause and before the count, so poll 1 fails and poll 2 is the first to
        // read the window.
        if (++poll == 2) host.automation.window_throws.reset();
    };
    host.harvest_throws = Kind::OperatingSystem;
    Trace trace;
    play("tum hi ho", 3.0, &trace);
    auto polls = steps_of<PollStep>(trace);
    ASSERT_GE(polls.size(), 3u);
    EXPECT_EQ(polls[0].error, "RuntimeError: window cannot be read");
    EXPECT_EQ(polls[0].buttons, 0);
    // Only the attempt to get the window was counted; the search and the names never followed.
    EXPECT_EQ(polls[0].calls, 1u);
    EXPECT_FALSE(polls[1].error);
    auto harvests = steps_of<HarvestStep>(trace);
    ASSERT_FALSE(harvests.empty());
    EXPECT_EQ(harvests[0].error, "OSError: harvest failed");
    EXPECT_EQ(harvests[0].rows, 0u);
    EXPECT_TRUE(harvests[0].scores.empty());
}

TEST_F(PlayTest, WhereTheLayerCannotCountTheTraceSaysSo) {
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.counts_calls = false;
    Trace trace;
    play("tum hi ho", 25.0, &trace);
    for (const PollStep& step : steps_of<PollStep>(trace)) EXPECT_FALSE(step.calls);
    for (const HarvestStep& step : steps_of<HarvestStep>(trace)) EXPECT_FALSE(step.calls);
    for (const CheckStep& step : steps_of<CheckStep>(trace)) EXPECT_FALSE(step.calls);
    // Using at(0) also demands that the step exists, which the loops above would not notice.
    EXPECT_FALSE(steps_of<PressStep>(trace).at(0).calls);
    EXPECT_FALSE(steps_of<NowPlayingStep>(trace).at(0).calls);
}

// Writes `calls` only when the step has the wanted type and reports whether it did, so the caller
// can chain the types.
template <typename Step>
bool calls_in(const TraceStep& step, Calls& calls) {
    const Step* found = std::get_if<Step>(&step);
    if (found != nullptr) calls = found->calls;
    return found != nullptr;
}

Calls calls_of(const TraceStep& step) {
    Calls calls;
    // The chain stops at the first type that fits. Steps of a type not listed leave `calls`
    // without a value.
    calls_in<PollStep>(step, calls) || calls_in<HarvestStep>(step, calls) ||
        calls_in<NowPlayingStep>(step, calls) || calls_in<PressStep>(step, calls) ||
        calls_in<CheckStep>(step, calls);
    return calls;
}

// A step's calls are known only when the layer counted every call of it: one operation handed
// to code it cannot count leaves that step's calls unknown, and no other step's.
struct Uncounted {
    const char* name;
    std::set<std::string> operations;  // handed over uncounted
    bool invoke_fails;
    std::set<std::string> unknown;  // the steps whose calls are unknown
};

void PrintTo(const Uncounted& uncounted, std::ostream* out) { *out << uncounted.name; }

class UncountedTest : public PlayTest, public ::testing::WithParamInterface<Uncounted> {};

// Every step of a type that carries calls has to fall on one side: either its full number is
// right, or its name lands in `unknown`. Comparing the whole set afterwards also catches a step
// that lost its count without cause.
TEST_P(UncountedTest, OnlyTheStepsWithAnUncountedOperationHaveNoCalls) {
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.uncounted = GetParam().operations;
    if (GetParam().invoke_fails) host.automation.invoke_throws = Kind::Ordinary;
    host.automation.on_press = [&] { spotify_title() = "Arijit Singh - Tum Hi Ho"; };
    Trace trace;
    play("tum hi ho", 25.0, &trace);
    const std::map<std::string, std::uint64_t> counted = {{"poll", kPollCalls},
                                                          {"harvest", kHarvestCalls},
                                                          {"now_playing", kNowPlayingCalls},
                                                          {"press", GetParam().invoke_fails ? 2u : 1u},
                                                          {"check", kNowPlayingCalls}};
    std::set<std::string> unknown;
    for (const TraceStep& step : trace.steps) {
        auto expected = counted.find(step_name(step));
        // Steps that carry no calls, such as the search or the verdict, are left out of the
        // comparison.
        if (expected == counted.end()) continue;
        Calls calls = calls_of(step);
        if (calls)
            EXPECT_EQ(*calls, expected->second) << step_name(step);
        else
            unknown.insert(step_name(step));
    }
    EXPECT_EQ(unknown, GetParam().unknown);
}

// ClickNeverMade hands over an operation that a working invoke makes needless, so nothing becomes
// unknown. Names leaves the harvest known because the fake host's walk reads none, and Window
// touches only the polls because the later steps do not ask for the window again.
INSTANTIATE_TEST_SUITE_P(
    Operations, UncountedTest,
    ::testing::Values(Uncounted{"None", {}, false, {}}, Uncounted{"Invoke", {"invoke"}, false, {"press"}},
                      Uncounted{"ClickAfterACountedInvoke", {"click"}, true, {"press"}},
                      Uncounted{"ClickNeverMade", {"click"}, false, {}},
                      Uncounted{"Walk", {"walk"}, false, {"harvest"}},
                      Uncounted{"Names", {"name"}, false, {"poll", "now_playing", "check"}},
                      Uncounted{"Listings", {"descendants"}, false, {"poll", "now_playing", "check"}},
                      Uncounted{"Window", {"window"}, false, {"poll"}}));

// The trace is replaced only once the lock is held. From then on even a run that ends early
// overwrites it: without a layer it holds the COM step and the reply.
TEST_F(PlayTest, RefusalsBeforeTheLockLeaveTheLastTraceAlone) {
    Trace trace;
    trace.recorded = true;
    trace.query = "the command before";
    play("", 25.0, &trace);
    host.platform = "linux";
    play("tum hi ho", 25.0, &trace);
    host.platform = "win32";
    host.lock_free = false;
    play("tum hi ho", 25.0, &trace);
    EXPECT_EQ(trace.query, "the command before");
    EXPECT_TRUE(trace.steps.empty());

    host.lock_free = true;
    host.ui_automation = false;
    play("tum hi ho", 25.0, &trace);
    EXPECT_EQ(trace.query, "tum hi ho");
    EXPECT_EQ(step_names(trace), std::vector<std::string>{"com"});
    EXPECT_EQ(trace.message, "❌ `pip install pywinauto` chahiye (Spotify control ke liye).");
}

// The interrupted third poll is recorded too. A trace that is marked as recorded but has no
// message is the sign of a command that did not finish.
TEST_F(PlayTest, AnInterruptedCommandLeavesItsTraceWithoutAMessageAndPrintsNothing) {
    host.debug = "1";
    host.tracing = "1";
    api.on_sleep = [&](double) {
        if (api.sleeps.size() == 3) throw CallError(Kind::NotOrdinary, "KeyboardInterrupt");
    };
    Trace trace;
    EXPECT_THROW(play("tum hi ho", 25.0, &trace), CallError);
    EXPECT_TRUE(trace.recorded);
    EXPECT_FALSE(trace.message);
    EXPECT_EQ(steps_of<PollStep>(trace).size(), 3u);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(PlayTest, WithBothSettingsTheTraceIsPrintedAfterTheListing) {
    host.debug = "1";
    host.tracing = "1";
    host.rows = {{"Tum Hi Ho", 90}};
    Trace trace;
    play("tum hi ho", 25.0, &trace);
    std::vector<std::string> expected = {"[Spotify]    90.0 track    Tum Hi Ho"};
    for (const std::string& line : trace_lines(trace)) expected.push_back(line);
    EXPECT_EQ(host.lines, expected);
    // One line for the command itself, then one for each step.
    EXPECT_EQ(host.trace_lines().size(), trace.steps.size() + 1);
}

// Printing the trace is an extra, so an ordinary failure of it must not cost the user the reply.
// The clean-up is checked by hand at the end because two runs leave two pairs in `scope`, which
// expect_clean() would reject.
TEST_F(PlayTest, AFailedTracePrintKeepsTheReplyAnInterruptPassesOn) {
    host.tracing = "1";
    host.rows = {{"Tum Hi Ho", 90}};
    host.automation.on_press = [&] { spotify_title() = "Arijit Singh - Tum Hi Ho"; };
    host.trace_print_throws = Kind::Ordinary;
    EXPECT_TRUE(play().ok);
    host.trace_print_throws = Kind::NotOrdinary;
    EXPECT_THROW(play(), CallError);
    EXPECT_FALSE(host.locked);
    EXPECT_EQ(api.com_depth, 0);
}

// Quotes, backslashes, control characters and the Unicode line separator are escaped, so no text
// can break a step's line in two. Values that are missing print as a dash, while an absent error
// is left out altogether. Times have three decimals and scores one: 90.25 prints as 90.2, since it
// lies exactly halfway and goes to the even digit. The COM result is printed as a signed number.
TEST(TraceLines, EachStepIsOneTaggedLineWithItsTextsQuoted) {
    Trace trace;
    trace.query = "it's \\ a\nnew\xE2\x80\xA8line";
    trace.timeout = 25;
    trace.duration = 2.05;
    trace.message = "done";
    trace.steps = {ComStep{platform::kRpcEChangedMode, false, std::nullopt},
                   PollStep{0.6, 0.6, true, 7, true, std::nullopt, 9},
                   HarvestStep{1.2, std::nullopt, 3, std::nullopt, {10, 90.25}, true, std::nullopt},
                   PressStep{0.0, "click", "RuntimeError: no\tInvoke", 2}, VerdictStep{false, "\x01"}};
    EXPECT_EQ(
        trace_lines(trace),
        (std::vector<std::string>{
            "[Spotify] trace play query='it\\'s \\\\ a\\nnew\\u2028line' timeout=25.0 duration=2.050 steps=5 "
            "message='done'",
            "[Spotify] trace com hresult=-2147417850 initialised=no",
            "[Spotify] trace poll at=0.600 duration=0.600 window=yes buttons=7 harvest=yes calls=9",
            "[Spotify] trace harvest at=1.200 duration=- rows=3 scores=[10.0, 90.2] convincing=yes calls=-",
            "[Spotify] trace press path=click duration=0.000 calls=2 invoke_error='RuntimeError: no\\tInvoke'",
            "[Spotify] trace verdict ok=no title='\\x01'"}));
}

}  // namespace
}  // namespace kiru::play
