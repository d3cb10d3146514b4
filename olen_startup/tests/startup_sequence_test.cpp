#include "core/startup_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace olen::startup {
namespace {

using Kind = Failure::Kind;
using Lines = std::vector<std::string>;

// The expected lines are written out here instead of being taken from core/texts.h, so a changed
// text there shows up as a failing test. They must stay above the case tables, which copy them:
// namespace-scope objects of one source file are initialised in the order of their definitions.
const std::string kRunning = "[Startup] Running face authentication...";
const std::string kSkipped = "[Startup] face_auth not found — skipping";
const std::string kPassed = "[Startup] Face auth passed — loading VORNA...";
const std::string kNoLogin = "[Startup] VORNA_login not found — launching VORNA directly";
const std::string kUsing = "[Startup] Using VORNAWindow from VORNA";
const std::string kNoMainWindow = "[Startup] ERROR: VORNA not found!";

// What every fake host shares: the calls made, in order, the console's lines, and the calls
// told to fail (by name, with the kind of failure and its text).
struct Log {
    // Attempts, not successes: a call that throws is in this list too.
    std::vector<std::string> calls;
    Lines lines;
    // An entry stays in force for the whole test, so a name that is called repeatedly, such as
    // "print", fails on each call. A name that no fake passes to call() has no effect, so a
    // renamed call must be renamed in the tables and tests as well.
    std::map<std::string, std::pair<Kind, std::string>> failing;
    // What the main window's host was given; its host may be gone by the time it is read.
    std::string title;
    // Filled by FakeMainWindow::user_text before the call can fail. The keys are kept apart from
    // `calls` so that a test can compare the lookups alone.
    std::vector<std::string> keys_read;

    // Recording comes before the throw; tests rely on this to tell a step that was tried and
    // failed from one that was never reached.
    void call(const std::string& name) {
        calls.push_back(name);
        auto failure = failing.find(name);
        if (failure != failing.end()) throw Failure(failure->second.first, failure->second.second);
    }
    // The default text serves tests that look only at whether the failure passes on. Where a
    // printed line is compared, the test gives its own text, such as "token expired". A second
    // fail() for the same name replaces the first.
    void fail(const std::string& name, Kind kind, std::string text = "broken") {
        failing[name] = {kind, std::move(text)};
    }
    // The call may throw before the line is stored, so a failing console leaves a "print" in
    // `calls` and nothing in `lines`.
    void print(const std::string& line) {
        call("print");
        lines.push_back(line);
    }
    // True for an exact match of the name, whether that call succeeded or threw.
    bool called(const std::string& name) const {
        for (const auto& made : calls)
            if (made == name) return true;
        return false;
    }
};

// ASCII white space and upper case, and the one full mapping the tests need ("ß" → "SS"):
// enough to show which text the rule strips and which character it upper-cases.
struct FakeTextRules {
    // One entry for each upper-casing, holding the exact bytes that were passed. It grows until a
    // test clears it.
    std::vector<std::string> upper_calls;

    // Cuts from the first to the last character that is not white space: for " ravi " these are
    // the positions 1 and 4, giving length 4 and "ravi".
    std::string strip_text(std::string_view text) {
        const char* space = " \t\n\r\f\v";
        const auto begin = text.find_first_not_of(space);
        // Blank or empty text has no such first character. Without this return, substr would be
        // given npos as its start and throw std::out_of_range.
        if (begin == std::string_view::npos) return "";
        return std::string(text.substr(begin, text.find_last_not_of(space) - begin + 1));
    }
    std::string upper_text(std::string_view character) {
        upper_calls.emplace_back(character);
        // Both comparisons need the whole character. Its first byte alone would match neither and
        // would come back unchanged, which the name tests would notice. The result for "ß" also
        // shows that upper-casing may lengthen a name.
        if (character == "ß") return "SS";
        if (character == "ǆ") return "Ǆ";
        std::string out(character);
        // Bytes of multi-byte UTF-8 characters lie outside 'a' to 'z', so "é" comes back as it
        // was.
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
};

// The main window's host for one record: keys absent from `record` are absent from the
// host's record; a value of nullopt is present but not text.
struct FakeMainWindow : MainWindowSteps {
    // The Log is held by reference and must outlive this host. It belongs to the test or to the
    // enclosing fake, so it can still be read after the sequence has destroyed the host.
    explicit FakeMainWindow(Log& shared) : log(shared) {}

    Log& log;
    // A member and not a base class, because MainWindowHost is a TextRules already; strip and
    // upper below forward to it and leave no entry in the Log.
    FakeTextRules text;
    std::map<std::string, std::optional<std::string>> record;
    bool session = true;
    bool bring_to_front_possible = true;

    std::string strip(std::string_view t) override { return text.strip_text(t); }
    std::string upper(std::string_view c) override { return text.upper_text(c); }
    void print_line(const std::string& line) override { log.print(line); }
    void import_main_window() override { log.call("import main window"); }
    std::optional<std::string> user_text(std::string_view key) override {
        log.keys_read.emplace_back(key);
        // The key becomes part of the call's name, so a test can ask for "read email" or make that
        // one lookup fail.
        log.call("read " + std::string(key));
        auto found = record.find(std::string(key));
        // An absent key and a value that is not text both give nullopt, as the interface asks, so
        // the sequence cannot tell them apart.
        return found == record.end() ? std::nullopt : found->second;
    }
    void create_main_window() override { log.call("create main window"); }
    void set_window_title(const std::string& t) override {
        log.call("set title");
        log.title = t;
    }
    bool session_is_true() override {
        log.call("session truth");
        return session;
    }
    void read_worker() override { log.call("read worker"); }
    void connect_message_saving(MessageRole role) override {
        log.call(role == MessageRole::User ? "connect user" : "connect model");
    }
    // The same names as in FakeStartup: in a shared Log the two hosts' settings of this flag read
    // alike, and their position tells them apart.
    void set_quit_on_last_window_closed(bool quit) override { log.call(quit ? "quit on close" : "stay on close"); }
    void window_step(WindowStep step) override {
        log.call(step == WindowStep::Show ? "show" : step == WindowStep::Raise ? "raise" : "activate");
    }
    // Leaves no entry in the Log, so the expected call lists contain "bring to front" but not the
    // question before it.
    bool can_bring_to_front() override { return bring_to_front_possible; }
    void bring_to_front() override { log.call("bring to front"); }
    void quit_application() override { log.call("quit"); }
};

struct FakeStartup : StartupSteps {
    Log log;
    bool face_answer = true;
    int loop_status = 0;
    // Stays nullopt until exit() is reached, which is how a failure that passed out of run() is
    // told from a status of 0.
    std::optional<int> exit_status;
    std::vector<Source> face_sources, login_sources;
    // Declared after `log` because members are initialised in declaration order and the window's
    // host binds a reference to it.
    std::unique_ptr<FakeMainWindow> direct_window = std::make_unique<FakeMainWindow>(log);

    void print_line(const std::string& line) override { log.print(line); }
    void refuse_existing_application() override { log.call("refuse existing application"); }
    void set_high_dpi_attributes() override { log.call("high dpi"); }
    void create_application() override { log.call("create application"); }
    void set_application_name(const std::string& name) override { log.call("name " + name); }
    void set_quit_on_last_window_closed(bool quit) override { log.call(quit ? "quit on close" : "stay on close"); }
    void apply_palette() override { log.call("palette"); }
    void import_face_check(Source source) override {
        face_sources.push_back(source);
        log.call(source == Source::Package ? "import face check from package"
                                           : "import face check from top level");
    }
    void run_face_check() override { log.call("run face check"); }
    bool face_check_answer() override {
        log.call("face check answer");
        return face_answer;
    }
    void show_access_denied() override { log.call("access denied box"); }
    void import_login(Source source) override {
        login_sources.push_back(source);
        log.call(source == Source::Package ? "import login from package" : "import login from top level");
    }
    void create_login_window() override { log.call("create login window"); }
    void connect_logged_in() override { log.call("connect logged in"); }
    void show_login_window() override { log.call("show login window"); }
    std::unique_ptr<MainWindowSteps> main_window_without_login() override {
        log.call("main window without login");
        return std::move(direct_window);
    }
    int run_event_loop() override {
        log.call("event loop");
        return loop_status;
    }
    void exit(int status) override {
        log.call("exit");
        exit_status = status;
    }
};

// The face check

struct FaceCheck {
    // Also the last part of the test's name, for which GoogleTest accepts ASCII letters, digits
    // and underscores and requires a different name for each case.
    const char* name;
    std::vector<std::pair<std::string, Kind>> failing;
    bool answer;
    Lines lines;                     // the console, up to the login or the access-denied box
    std::optional<int> exit_status;  // nullopt: the failure passed on
    bool passed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaceCheck. With it a failed case is reported by its name and not as a dump of the object's
// bytes.
void PrintTo(const FaceCheck& check, std::ostream* out) { *out << check.name; }

class FaceCheckTest : public ::testing::TestWithParam<FaceCheck> {};

TEST_P(FaceCheckTest, EndsInTheAccessDeniedBoxOrGoesOnToTheLogin) {
    FakeStartup host;
    const FaceCheck& check = GetParam();
    for (const auto& [call, kind] : check.failing) host.log.fail(call, kind, "camera busy");
    host.face_answer = check.answer;
    host.loop_status = 0;
    // Asks whether a status is expected, not whether it is nonzero: an expected 0 takes this
    // branch as well.
    if (check.exit_status) {
        run(host);
    } else {
        EXPECT_THROW(run(host), Failure);
    }
    EXPECT_EQ(host.exit_status, check.exit_status);
    // An empty optional is not equal to 1, so a failure that passes on must not have shown the box
    // either.
    EXPECT_EQ(host.log.called("access denied box"), check.exit_status == 1);
    EXPECT_EQ(host.log.called("import login from package"), check.passed);
    // Takes as many lines as the case lists, and no more than exist, so the iterator cannot run
    // past the end. If too few were printed, the shorter list fails the comparison below.
    Lines lines(host.log.lines.begin(),
                host.log.lines.begin() + std::min(host.log.lines.size(), check.lines.size()));
    EXPECT_EQ(lines, check.lines);
    // When the start-up ends at the face check, nothing may follow the listed lines, so the full
    // count has to agree too.
    if (!check.passed) {
        EXPECT_EQ(host.log.lines.size(), check.lines.size());
    }
}

// An import error counts as a missing component even when the check itself raises it: the check is
// skipped and the start-up goes on, though the prepared answer is false. An ordinary failure of
// the import or the call is reported and ends with 1. Reading the answer's truth value lies
// outside that handling, so the same kind of failure there passes on with no line printed.
const FaceCheck kFaceChecks[] = {
    {"Passes", {}, true, {kRunning, kPassed}, 0, true},
    {"AnswersFalse", {}, false, {kRunning}, 1, false},
    {"MissingEverywhere",
     {{"import face check from package", Kind::Import}, {"import face check from top level", Kind::Import}},
     false,
     {kRunning, kSkipped, kPassed},
     0,
     true},
    {"TopLevelAnswersFalse", {{"import face check from package", Kind::Import}}, false, {kRunning}, 1, false},
    {"ImportErrorInsideTheCheck",
     {{"run face check", Kind::Import}},
     false,
     {kRunning, kSkipped, kPassed},
     0,
     true},
    {"RaisesOrdinary",
     {{"run face check", Kind::Ordinary}},
     true,
     {kRunning, "[Startup] Face auth error: camera busy"},
     1,
     false},
    {"PackageModuleBroken",
     {{"import face check from package", Kind::Ordinary}},
     true,
     {kRunning, "[Startup] Face auth error: camera busy"},
     1,
     false},
    {"Interrupted", {{"run face check", Kind::NotOrdinary}}, true, {kRunning}, std::nullopt, false},
    {"AnswerWithoutTruth", {{"face check answer", Kind::Ordinary}}, true, {kRunning}, std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, FaceCheckTest, ::testing::ValuesIn(kFaceChecks),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FaceCheck, TheTopLevelModuleIsTriedOnlyAfterAnImportError) {
    FakeStartup missing_in_package;
    missing_in_package.log.fail("import face check from package", Kind::Import);
    run(missing_in_package);
    // Both lists are compared whole: the package comes first, and the second run shows that the
    // top-level module is left alone once the package import succeeds.
    EXPECT_EQ(missing_in_package.face_sources, (std::vector<Source>{Source::Package, Source::TopLevel}));
    EXPECT_EQ(missing_in_package.exit_status, 0);

    FakeStartup found_in_package;
    run(found_in_package);
    EXPECT_EQ(found_in_package.face_sources, (std::vector<Source>{Source::Package}));
}

TEST(Startup, TheApplicationIsReadyBeforeTheFaceCheckAndTheLoopRunsLast) {
    FakeStartup host;
    // Differs from the statuses 0 and 1 used elsewhere, so the 3 at the end can only have come
    // from the event loop.
    host.loop_status = 3;
    run(host);
    // The list is compared whole, so an added, dropped or moved call fails the test. The
    // attributes have to precede the application object, since Qt reads them when it is created.
    // "stay on close" stands here twice, before the palette and again after the face check.
    const std::vector<std::string> expected = {
        "refuse existing application",
        "high dpi",
        "create application",
        "name VORNA",
        "stay on close",
        "palette",
        "print",
        "import face check from package",
        "run face check",
        "face check answer",
        "print",
        "stay on close",
        "import login from package",
        "create login window",
        "connect logged in",
        "show login window",
        "event loop",
        "exit",
    };
    EXPECT_EQ(host.log.calls, expected);
    EXPECT_EQ(host.exit_status, 3);  // the loop's return code
}

TEST(Startup, AnApplicationTheHostMadeStopsEverything) {
    FakeStartup host;
    host.log.fail("refuse existing application", Kind::Ordinary);
    EXPECT_THROW(run(host), Failure);
    // The refusal comes before anything is set up, so the list ends with the failed call itself.
    EXPECT_EQ(host.log.calls, std::vector<std::string>{"refuse existing application"});
}

TEST(Startup, AnyFailureOfTheHighDpiAttributesIsIgnored) {
    // Includes the interrupt kind, which other steps let through. The two console lines below show
    // that the failure is not reported either.
    for (Kind kind : {Kind::Ordinary, Kind::NotOrdinary, Kind::Import}) {
        FakeStartup host;
        host.log.fail("high dpi", kind);
        run(host);
        EXPECT_TRUE(host.log.called("create application"));
        EXPECT_EQ(host.log.lines, (Lines{kRunning, kPassed}));
        EXPECT_EQ(host.exit_status, 0);
    }
}

TEST(Startup, TheDeniedExitIsOneEvenWhenTheHostLetsTheSequenceGoOn) {
    FakeStartup host;
    host.face_answer = false;
    // The fake's exit() returns, so run() has to stop without help. If it went on to the loop, the
    // second exit would replace the 1 with the loop's 0.
    run(host);
    EXPECT_EQ(host.exit_status, 1);
    EXPECT_FALSE(host.log.called("event loop"));
    EXPECT_FALSE(host.log.called("create login window"));
}

// The login window

struct LoginStep {
    const char* name;
    std::vector<std::pair<std::string, Kind>> failing;
    bool direct;  // the main window opened at once, without a record or a session
    bool passes_on;
};

void PrintTo(const LoginStep& step, std::ostream* out) { *out << step.name; }

class LoginStepTest : public ::testing::TestWithParam<LoginStep> {};

TEST_P(LoginStepTest, AMissingLoginOpensTheMainWindowDirectly) {
    FakeStartup host;
    const LoginStep& step = GetParam();
    for (const auto& [call, kind] : step.failing) host.log.fail(call, kind);
    // Failures at the login steps are not reported as those of the face check are: the last line
    // is still the one printed when the check passed.
    if (step.passes_on) {
        EXPECT_THROW(run(host), Failure);
        EXPECT_FALSE(host.log.called("event loop"));
        EXPECT_EQ(host.log.lines.back(), kPassed);
        return;
    }
    run(host);
    EXPECT_EQ(host.log.called("main window without login"), step.direct);
    if (step.direct) {
        // The record is empty, so the launched line ends right after the space that follows the
        // colon, and the title is the bare window name.
        EXPECT_EQ(host.log.lines,
                  (Lines{kRunning, kPassed, kNoLogin, kUsing, "[Startup] VORNA window launched. User: "}));
        EXPECT_EQ(host.log.title, "VORNA");
        // The address is looked up because the display name came back absent.
        EXPECT_TRUE(host.log.keys_read == (std::vector<std::string>{"displayName", "email"}));
    } else {
        EXPECT_EQ(host.log.lines, (Lines{kRunning, kPassed}));
    }
    EXPECT_TRUE(host.log.called("event loop"));  // the loop runs after the direct main window too
    EXPECT_EQ(host.exit_status, 0);
}

// An import error from creating, connecting or showing the login window counts as a missing login,
// just like one from both imports. Any other kind passes on, even where the top-level module has
// not been tried yet.
const LoginStep kLoginSteps[] = {
    {"Shown", {}, false, false},
    {"OnlyAtTopLevel", {{"import login from package", Kind::Import}}, false, false},
    {"MissingEverywhere",
     {{"import login from package", Kind::Import}, {"import login from top level", Kind::Import}},
     true,
     false},
    {"ImportErrorInsideTheWindow", {{"create login window", Kind::Import}}, true, false},
    {"ImportErrorConnecting", {{"connect logged in", Kind::Import}}, true, false},
    {"ImportErrorShowing", {{"show login window", Kind::Import}}, true, false},
    {"WindowFails", {{"create login window", Kind::Ordinary}}, false, true},
    {"PackageModuleBroken", {{"import login from package", Kind::Ordinary}}, false, true},
    {"ShowInterrupted", {{"show login window", Kind::NotOrdinary}}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Paths, LoginStepTest, ::testing::ValuesIn(kLoginSteps),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Startup, WithNeitherLoginNorMainWindowTheLoopEndsAtOnceWithZero) {
    FakeStartup host;
    host.log.fail("import login from package", Kind::Import);
    host.log.fail("import login from top level", Kind::Import);
    host.log.fail("import main window", Kind::Import);
    // The quit is asked for before the loop has started. quit_application must therefore also end
    // a loop that begins later, or the program would stay open with no window. The status 0
    // checked below is the fake loop's default.
    run(host);
    EXPECT_EQ(host.log.lines, (Lines{kRunning, kPassed, kNoLogin, kNoMainWindow}));
    EXPECT_TRUE(host.log.called("quit"));
    EXPECT_EQ(host.exit_status, 0);
}

// One login

struct FakeLogin : LoginSteps {
    explicit FakeLogin(Log& shared) : log(shared) {}
    Log& log;
    std::unique_ptr<FakeMainWindow> window_host = std::make_unique<FakeMainWindow>(log);
    FakeMainWindow* window = window_host.get();
    void print_line(const std::string& line) override { log.print(line); }
    void start_session() override { log.call("start session"); }
    void hide_login_window() override { log.call("hide login window"); }
    std::unique_ptr<MainWindowSteps> main_window() override {
        log.call("main window of the login");
        return std::move(window_host);
    }
};

TEST(Login, ASessionThatFailsIsReportedAndTheLoginGoesOn) {
    Log log;
    log.fail("start session", Kind::Ordinary, "token expired");
    FakeLogin login(log);
    // With no display name, the part before the "@", "night.owl", is used, and its first letter is
    // upper-cased to give "Night.owl".
    login.window->record = {{"email", "night.owl@example.com"}};
    on_logged_in(login);
    EXPECT_EQ(log.lines,
              (Lines{"[Session] token expired", kUsing, "[Startup] VORNA window launched. User: Night.owl"}));
    // The first five calls are enough to show the order: the failure is printed before the login
    // window is hidden, and the main window's host is asked for after that.
    EXPECT_EQ(std::vector<std::string>(log.calls.begin(), log.calls.begin() + 5),
              (std::vector<std::string>{"start session", "print", "hide login window", "main window of the login",
                                        "import main window"}));
}

TEST(Login, AnInterruptWhileSettingTheSessionPassesOn) {
    Log log;
    log.fail("start session", Kind::NotOrdinary);
    FakeLogin login(log);
    EXPECT_THROW(on_logged_in(login), Failure);
    // An interrupt is neither printed as a session error nor followed by a main window.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(log.called("create main window"));
}

TEST(Login, AnyFailureHidingTheLoginWindowIsIgnored) {
    for (Kind kind : {Kind::Ordinary, Kind::NotOrdinary, Kind::Import}) {
        Log log;
        log.fail("hide login window", kind);
        FakeLogin login(log);
        on_logged_in(login);
        EXPECT_EQ(log.lines, (Lines{kUsing, "[Startup] VORNA window launched. User: "}));
    }
}

TEST(Login, AFailureOpeningTheMainWindowPassesOutOfTheHandler) {
    Log log;
    FakeLogin login(log);
    log.fail("create main window", Kind::Ordinary);
    EXPECT_THROW(on_logged_in(login), Failure);
}

// The main window

TEST(MainWindow, OpensTitledSavingAndInFront) {
    Log log;
    FakeMainWindow window(log);
    window.record = {{"displayName", " dj sHADOW "}};
    launch_main(window);
    // The name is read before the window is created, and "read email" is missing because the
    // display name is not blank. Qt ends the application when its last window closes if this flag
    // is on, so it is switched back on just before the main window is shown.
    const std::vector<std::string> expected = {
        "import main window", "print",          "read displayName",
        "create main window", "set title",      "session truth",
        "read worker",        "connect user",   "connect model",
        "quit on close",      "show",           "raise",
        "activate",           "bring to front", "print",
    };
    EXPECT_EQ(log.calls, expected);
    // " dj sHADOW " is stripped first, then only the "d" changes; the capitals that follow stay.
    EXPECT_EQ(log.title, "VORNA  —  Dj sHADOW");
    EXPECT_EQ(log.lines, (Lines{kUsing, "[Startup] VORNA window launched. User: Dj sHADOW"}));
}

TEST(MainWindow, AMissingModuleQuitsWithoutAWindow) {
    Log log;
    FakeMainWindow window(log);
    log.fail("import main window", Kind::Import);
    launch_main(window);
    // The import is tried before the record is read or a window created, so a missing module
    // leaves nothing to undo.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"import main window", "print", "quit"}));
    EXPECT_EQ(log.lines, Lines{kNoMainWindow});
}

TEST(MainWindow, AModuleThatFailsOtherwisePassesOn) {
    Log log;
    FakeMainWindow window(log);
    log.fail("import main window", Kind::Ordinary);
    EXPECT_THROW(launch_main(window), Failure);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(log.called("quit"));
}

TEST(MainWindow, WithoutATrueSessionNothingIsConnected) {
    Log log;
    FakeMainWindow window(log);
    window.session = false;
    launch_main(window);
    EXPECT_FALSE(log.called("read worker"));
    EXPECT_FALSE(log.called("connect user"));
    // A session that is false skips the connecting of the signals, not the window.
    EXPECT_TRUE(log.called("show"));
}

struct WorkerFailure {
    const char* name;
    std::string failing;
    Kind kind;
    // Whether connecting the user signal was attempted. It is true for "NoUserSignal" as well,
    // because the Log records a call before it throws.
    bool user_connected;
};

void PrintTo(const WorkerFailure& failure, std::ostream* out) { *out << failure.name; }

class WorkerFailureTest : public ::testing::TestWithParam<WorkerFailure> {};

TEST_P(WorkerFailureTest, AnOrdinaryFailureIsReportedAndTheWindowOpens) {
    Log log;
    FakeMainWindow window(log);
    const WorkerFailure& failure = GetParam();
    log.fail(failure.failing, failure.kind, "no attribute");
    // An interrupt leaves launch_main before the window is shown, so the checks further down do
    // not apply to it.
    if (failure.kind == Kind::NotOrdinary) {
        EXPECT_THROW(launch_main(window), Failure);
        EXPECT_FALSE(log.called("show"));
        return;
    }
    launch_main(window);
    EXPECT_EQ(log.lines, (Lines{kUsing, "[Startup] Worker signals: no attribute",
                                "[Startup] VORNA window launched. User: "}));
    EXPECT_EQ(log.called("connect user"), failure.user_connected);
    // The model signal may appear only in the case where it is the failing call. After a failure
    // of the worker or of the user signal it must not be tried, since the first failure ends the
    // whole block of connections.
    EXPECT_FALSE(log.called("connect model") && failure.failing != "connect model");
    EXPECT_TRUE(log.called("show"));
}

INSTANTIATE_TEST_SUITE_P(Steps, WorkerFailureTest,
                         ::testing::Values(WorkerFailure{"NoWorker", "read worker", Kind::Ordinary, false},
                                           WorkerFailure{"NoModelSignal", "connect model", Kind::Ordinary, true},
                                           WorkerFailure{"NoUserSignal", "connect user", Kind::Ordinary, true},
                                           WorkerFailure{"WorkerInterrupted", "read worker", Kind::NotOrdinary,
                                                         false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(MainWindow, ASessionWithoutTruthPassesOn) {
    Log log;
    FakeMainWindow window(log);
    // The truth value is read outside the handling that reports worker failures: the same ordinary
    // kind that gives a "Worker signals" line there passes on here, and no window is shown.
    log.fail("session truth", Kind::Ordinary);
    EXPECT_THROW(launch_main(window), Failure);
    EXPECT_FALSE(log.called("show"));
}

TEST(MainWindow, BringingToFrontIsOptional) {
    for (Kind kind : {Kind::Ordinary, Kind::NotOrdinary}) {
        Log log;
        FakeMainWindow window(log);
        log.fail("bring to front", kind);
        launch_main(window);
        // The launched line is printed last, so finding it at the end shows that the sequence went
        // on after the failed step.
        EXPECT_EQ(log.lines.back(), "[Startup] VORNA window launched. User: ");
    }
    Log log;
    FakeMainWindow window(log);
    window.bring_to_front_possible = false;
    launch_main(window);
    EXPECT_FALSE(log.called("bring to front"));
    EXPECT_EQ(log.lines.back(), "[Startup] VORNA window launched. User: ");
}

TEST(MainWindow, AFailureShowingTheWindowPassesOn) {
    Log log;
    FakeMainWindow window(log);
    // Sits between "show" and "activate": the window has been shown by then, but the later steps
    // and the launched line are given up.
    log.fail("raise", Kind::Ordinary);
    EXPECT_THROW(launch_main(window), Failure);
    EXPECT_FALSE(log.called("activate"));
    EXPECT_EQ(log.lines, Lines{kUsing});
}

// The display name

struct NameCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> record;
    // The name expected after stripping and upper-casing. Empty means that the title carries no
    // separator.
    std::string display_name;
    // False where the display name is enough, which checks that the address is fetched on demand
    // and not in advance.
    bool email_read;
};

void PrintTo(const NameCase& name, std::ostream* out) { *out << name.name; }

class DisplayNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameTest, TitleAndLaunchedLineCarryTheName) {
    Log log;
    FakeMainWindow window(log);
    const NameCase& name = GetParam();
    window.record = name.record;
    launch_main(window);
    EXPECT_EQ(log.title, name.display_name.empty() ? "VORNA" : "VORNA  —  " + name.display_name);
    EXPECT_EQ(log.lines.back(), "[Startup] VORNA window launched. User: " + name.display_name);
    EXPECT_EQ(log.called("read email"), name.email_read);
}

// The address is cut at its first "@" and stripped afterwards: "  night.owl @example.com" gives "
// night.owl ", then "night.owl", then "Night.owl". "a@b@c" gives "a" and so "A", while
// "@example.com" leaves nothing. In "ßeta" the first character becomes two letters and the rest is
// appended unchanged, giving "SSeta".
const NameCase kNames[] = {
    {"OnlyTheFirstCharacterChanges", {{"displayName", "dj sHADOW"}, {"email", "x@y"}}, "Dj sHADOW", false},
    {"BlankDisplayNameTakesTheAddress",
     {{"displayName", " \t "}, {"email", "  night.owl @example.com"}},
     "Night.owl",
     true},
    {"AddressWithoutAt", {{"email", " ravi "}}, "Ravi", true},
    {"NothingAtAll", {}, "", true},
    {"EmptyBeforeTheAt", {{"displayName", ""}, {"email", "@example.com"}}, "", true},
    {"FirstAtOnly", {{"email", "a@b@c"}}, "A", true},
    {"StrippedBeforeUpperCasing", {{"displayName", "  zoe"}}, "Zoe", false},
    {"FullCaseMapping", {{"displayName", "ßeta"}}, "SSeta", false},
    {"ManyBytesFirstCharacter", {{"displayName", "ǆemal"}}, "Ǆemal", false},
    {"DisplayNameNotText", {{"displayName", std::nullopt}, {"email", "zoya@x"}}, "Zoya", true},
    {"NeitherIsText", {{"displayName", std::nullopt}, {"email", std::nullopt}}, "", true},
    {"CapitalsKept", {{"displayName", "aSHA"}}, "ASHA", false},
};

INSTANTIATE_TEST_SUITE_P(Records, DisplayNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DisplayName, TheFirstCharacterIsUpperCasedWhole) {
    FakeTextRules text;
    // display_name takes a TextRules, which FakeTextRules is not. This adapter forwards by
    // reference, so the calls are recorded in `text`, where the loop reads them.
    struct Rules : TextRules {
        explicit Rules(FakeTextRules& fake) : t(fake) {}
        FakeTextRules& t;
        std::string strip(std::string_view s) override { return t.strip_text(s); }
        std::string upper(std::string_view c) override { return t.upper_text(c); }
    } rules(text);
    // One character of each encoded length, and one at each edge of the lengths: U+07FF,
    // U+0800, "अ" (U+0905, the initial of many Hindi names), U+0FFF, U+1000, U+FFFF, U+10000.
    for (const std::string first : {"é", "ǆ", "𝒜", "a", "\xDF\xBF", "\xE0\xA0\x80", "अ", "\xE0\xBF\xBF",
                                    "\xE1\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80"}) {
        // The list would otherwise still hold the characters of earlier rounds, and the comparison
        // below expects exactly one.
        text.upper_calls.clear();
        display_name(
            first + "xyz", [] { return std::nullopt; }, rules);
        // For "é" the text is "éxyz", and one call with both bytes of "é" is expected. A cut at
        // the wrong length would pass part of a character or some of the "xyz" along with it.
        EXPECT_EQ(text.upper_calls, std::vector<std::string>{first});
    }
}

// Saving one message

struct FakeStore : MessageStore {
    Log log;
    bool session = true;
    bool session_is_true() override {
        log.call("session truth");
        return session;
    }
    void save_message() override { log.call("save"); }
    void print_line(const std::string& line) override { log.print(line); }
};

struct Save {
    const char* name;
    bool session;
    std::vector<std::pair<std::string, Kind>> failing;
    Lines lines;
    // Counts the attempt, so it is true when the store throws and false when the session's truth
    // value is false or fails.
    bool saved;  // save_message was called
    bool passes_on;
};

void PrintTo(const Save& save, std::ostream* out) { *out << save.name; }

class SaveTest : public ::testing::TestWithParam<Save> {};

TEST_P(SaveTest, AnOrdinaryFailureIsPrintedNeverRaised) {
    FakeStore store;
    const Save& save = GetParam();
    store.session = save.session;
    // One text for all the failing calls of a row; where the store or the truth value fails and
    // the console works, it is the part printed after the "[Firebase] " tag.
    for (const auto& [call, kind] : save.failing) store.log.fail(call, kind, "disk full");
    if (save.passes_on) {
        EXPECT_THROW(save_message(store), Failure);
    } else {
        EXPECT_NO_THROW(save_message(store));
    }
    EXPECT_EQ(store.log.lines, save.lines);
    EXPECT_EQ(store.log.called("save"), save.saved);
}

// Here the truth value is read inside the handling, unlike in launch_main, so its ordinary failure
// is printed and the save is not tried. With a console that fails too, the expected lines are
// empty because the fake throws before storing the line. An interrupt passes on from any of the
// three calls, even from the console while a store failure is being reported.
const Save kSaves[] = {
    {"Saved", true, {}, {}, true, false},
    {"NoSession", false, {}, {}, false, false},
    {"StoreFails", true, {{"save", Kind::Ordinary}}, {"[Firebase] disk full"}, true, false},
    {"TruthFails", true, {{"session truth", Kind::Ordinary}}, {"[Firebase] disk full"}, false, false},
    {"ConsoleFailsToo", true, {{"save", Kind::Ordinary}, {"print", Kind::Ordinary}}, {}, true, false},
    {"StoreInterrupted", true, {{"save", Kind::NotOrdinary}}, {}, true, true},
    {"TruthInterrupted", true, {{"session truth", Kind::NotOrdinary}}, {}, false, true},
    {"ConsoleInterrupted", true, {{"save", Kind::Ordinary}, {"print", Kind::NotOrdinary}}, {}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, SaveTest, ::testing::ValuesIn(kSaves),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace olen::startup
