/*
 * Drives the keeper through scopes, timer callbacks and restores, with a fake Windows API, an
 * in-memory state and a timer that waits until a test ends its wait. A scope is enter followed by
 * leave, which arms the timer; the timer's callback or a direct restore then switches the flag
 * off, if it was read as off beforehand. The tests check three records against each other: the API
 * calls, the keeper's state and the list of armed timers.
 */
#include "core/screen_reader_keeper.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "fake_windows_api.h"

namespace kiru::screen_reader {
namespace {

using platform::CallError;
using testing::FakeWindowsApi;

struct PlainState : KeeperState {
    bool flag_on = false;
    std::optional<bool> previous;  // nullopt: never read
    bool on() override { return flag_on; }
    void set_on(bool on) override { flag_on = on; }
    // An optional compared with a bool is equal only when it holds that value, so a flag never
    // read (nullopt) does not count as off and gives no ground for switching off.
    bool was_off() override { return previous == false; }
    void record_previous(bool flag_was_on) override { previous = flag_was_on; }
};

// Timers that fire only when the test lets their time pass.
struct ManualTimer : KeepAliveTimer {
    struct Armed {
        double seconds;
        TimerId id;
        bool cancelled = false;
        bool waited = false;  // its wait ended: a cancel comes too late
    };
    // Keeps the whole history, so a test can count arms and look at earlier timers; only the last
    // entry can be cancelled or end its wait.
    std::vector<Armed> armed;
    bool arm_throws = false;

    void arm(double seconds, TimerId id) override {
        // Throws before the entry is added, so a failed arm leaves no timer whose wait could end.
        if (arm_throws) throw CallError(CallError::Kind::Ordinary, "can't start new thread");
        armed.push_back({seconds, id});
    }
    void cancel() override {
        if (!armed.empty() && !armed.back().waited) armed.back().cancelled = true;
    }
    // The latest timer's wait ends; its callback has not yet taken the keeper's lock.
    std::optional<TimerId> wait_ends() {
        if (armed.empty() || armed.back().cancelled || armed.back().waited) return std::nullopt;
        armed.back().waited = true;
        return armed.back().id;
    }
};

struct KeeperTest : ::testing::Test {
    void command() {
        keeper.enter(&api);
        keeper.leave(45.0);
    }
    // Does nothing when the latest timer was cancelled or has already ended its wait, so calling
    // it twice delivers one callback.
    void time_passes() {
        if (auto id = timer.wait_ends()) keeper.timer_fired(*id, &api);
    }

    FakeWindowsApi api;
    PlainState state;
    ManualTimer timer;
    // Declared after state and timer because members are constructed in declaration order and the
    // keeper is given both.
    Keeper keeper{state, timer};
};

TEST_F(KeeperTest, FlagOffAtTheStartIsSwitchedOnAndBackOffWhenTheTimerFires) {
    command();
    EXPECT_TRUE(api.screen_reader);
    EXPECT_TRUE(state.flag_on);
    EXPECT_EQ(state.previous, false);
    ASSERT_EQ(timer.armed.size(), 1u);
    EXPECT_EQ(timer.armed[0].seconds, 45.0);
    using Call = std::tuple<unsigned, unsigned, unsigned>;
    // The read must precede the write: read afterwards, the flag would show the keeper's own 1 and
    // previous would not be false.
    EXPECT_EQ(api.spi_calls, (std::vector<Call>{{0x46, 0, 0}, {0x47, 1, 2}}));

    time_passes();
    EXPECT_FALSE(api.screen_reader);
    EXPECT_FALSE(state.flag_on);
    EXPECT_EQ(api.spi_calls.back(), (Call{0x47, 0, 2}));
}

TEST_F(KeeperTest, AFlagThatWasAlreadyOnIsNeverSwitchedOff) {
    api.screen_reader = true;
    command();
    time_passes();
    keeper.restore(&api);
    EXPECT_TRUE(api.screen_reader);
    EXPECT_EQ(state.previous, true);
    // The keeper writes 1 even when the flag was already on, but previous is then true, so neither
    // the timer nor restore writes a 0.
    EXPECT_EQ(api.flag_writes(), std::vector<unsigned>{1});
}

TEST_F(KeeperTest, ASecondCommandCancelsThePendingTimerAndLeavesTheFlagAlone) {
    command();
    api.spi_calls.clear();
    command();
    EXPECT_TRUE(timer.armed[0].cancelled);
    // With flag_on still true, the second entry neither reads nor writes. A new read would find
    // the keeper's own 1, record it as the earlier value and leave the flag on for good.
    EXPECT_TRUE(api.spi_calls.empty());
    time_passes();
    EXPECT_EQ(api.flag_writes(), std::vector<unsigned>{0});
    EXPECT_FALSE(state.flag_on);
}

TEST_F(KeeperTest, ATimerWhoseWaitEndedBeforeANewScopeBeganDoesNothing) {
    command();
    // Ends the wait without delivering the callback, which reproduces the race where a new scope
    // gets the lock first. Cancelling comes too late here, so the id alone must show that the
    // callback is outdated.
    auto stale = timer.wait_ends();
    ASSERT_TRUE(stale);
    keeper.enter(&api);  // takes the lock before the stale timer's callback
    keeper.timer_fired(*stale, &api);
    EXPECT_TRUE(api.screen_reader);
    EXPECT_TRUE(state.flag_on);

    keeper.leave(45.0);
    keeper.timer_fired(*stale, &api);  // still stale after the scope ended
    EXPECT_TRUE(api.screen_reader);
    time_passes();
    EXPECT_FALSE(api.screen_reader);
}

TEST_F(KeeperTest, RestoreSwitchesOffAtMostOnce) {
    command();
    keeper.restore(&api);  // the exit hook
    keeper.restore(&api);
    time_passes();  // the pending timer fires later in the shutdown
    // The first restore sets flag_on to false, so nothing after it adds a second 0.
    EXPECT_EQ(api.flag_writes(), (std::vector<unsigned>{1, 0}));
}

TEST_F(KeeperTest, AFailedReadKeepsWhatWasReadBefore) {
    command();
    time_passes();
    // A read that reports 0 is a failure without an exception: the entry goes on to write the
    // flag, and previous keeps the false from the first command.
    api.spi_result[platform::kSpiGetScreenReader] = 0;
    command();
    EXPECT_EQ(state.previous, false);
    time_passes();
    EXPECT_FALSE(api.screen_reader);

    PlainState never_read;
    Keeper fresh(never_read, timer);
    fresh.enter(&api);
    fresh.restore(&api);
    EXPECT_TRUE(api.screen_reader);  // never observed off: left on
}

// One failing call: action selects which call of the fake throws, and on_after_entry is the
// flag_on expected once the command is over.
struct FlagFailure {
    const char* name;
    unsigned action;
    bool on_after_entry;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const FlagFailure& failure, std::ostream* out) { *out << failure.name; }

class KeeperFlagFailureTest : public KeeperTest, public ::testing::WithParamInterface<FlagFailure> {};

TEST_P(KeeperFlagFailureTest, AnOrdinaryFailureEndsTheEntryQuietly) {
    api.spi_throws[GetParam().action] = CallError::Kind::Ordinary;
    EXPECT_NO_THROW(command());
    EXPECT_EQ(state.flag_on, GetParam().on_after_entry);
    // The failed entry does not stop leave from arming its timer.
    EXPECT_EQ(timer.armed.size(), 1u);
    time_passes();  // a restore that finds nothing to do
    EXPECT_FALSE(state.flag_on);
}

TEST_P(KeeperFlagFailureTest, AFailureThatIsNotOrdinaryPassesOn) {
    api.spi_throws[GetParam().action] = CallError::Kind::NotOrdinary;
    EXPECT_THROW(keeper.enter(&api), CallError);
    EXPECT_FALSE(state.flag_on);
}

// The lambda's result becomes the end of each test's name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Calls, KeeperFlagFailureTest,
                         ::testing::Values(FlagFailure{"Read", platform::kSpiGetScreenReader, false},
                                           FlagFailure{"Write", platform::kSpiSetScreenReader, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(KeeperTest, AFailedSwitchOffIsDroppedUnlessNotOrdinary) {
    command();
    api.spi_throws[platform::kSpiSetScreenReader] = CallError::Kind::OperatingSystem;
    EXPECT_NO_THROW(keeper.restore(&api));
    // The state is cleared although the write failed, so a later restore does not try again.
    EXPECT_FALSE(state.flag_on);

    api.spi_throws.clear();
    // The next command has to read the flag as off; otherwise previous would be true and restore
    // would make no write that could throw.
    api.screen_reader = false;
    command();
    api.spi_throws[platform::kSpiSetScreenReader] = CallError::Kind::NotOrdinary;
    EXPECT_THROW(keeper.restore(&api), CallError);
}

TEST_F(KeeperTest, ATimerThatCannotBeArmedFailsTheScopeExitAndRestoresNothing) {
    keeper.enter(&api);
    timer.arm_throws = true;
    EXPECT_THROW(keeper.leave(45.0), CallError);
    timer.arm_throws = false;
    keeper.timer_fired(1, &api);  // the id the failed timer would have had
    EXPECT_TRUE(api.screen_reader);
}

// A null API skips the flag altogether, yet leaving the scope still arms the timer.
TEST_F(KeeperTest, WithoutAFlagOnlyTheTimerRuns) {
    keeper.enter(nullptr);
    keeper.leave(45.0);
    EXPECT_FALSE(state.flag_on);
    EXPECT_EQ(timer.armed.size(), 1u);
    EXPECT_TRUE(api.spi_calls.empty());
}

}  // namespace
}  // namespace kiru::screen_reader
