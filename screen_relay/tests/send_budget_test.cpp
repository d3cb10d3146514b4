#include "core/send_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace screen_relay {
namespace {

using Admission = SendBudget::Admission;

TEST(SendBudget, FramesBeyondTheBudgetAreDroppedAndOneRunOfDropsIsTold) {
    SendBudget budget;
    long long run = -1;
    std::vector<Admission> got;
    for (long long i = 0; i < SendBudget::kMaxWaitingFrames + 3; ++i) got.push_back(budget.admit(run));
    std::vector<Admission> expected(SendBudget::kMaxWaitingFrames, Admission::Send);
    expected.insert(expected.end(), {Admission::FirstDrop, Admission::Drop, Admission::Drop});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(budget.waiting(), SendBudget::kMaxWaitingFrames);
    EXPECT_EQ(budget.dropped(), 3);

    EXPECT_EQ(run, -1);

    // A place that comes free is not enough: the loop must catch up to half the budget.
    while (budget.waiting() > SendBudget::kResumeAtWaiting + 1) {
        budget.finished();
        EXPECT_EQ(budget.admit(run), Admission::Drop);
    }
    budget.finished();
    EXPECT_EQ(budget.waiting(), SendBudget::kResumeAtWaiting);
    EXPECT_EQ(budget.admit(run), Admission::SendAfterDrops);
    EXPECT_EQ(run, 3 + SendBudget::kMaxWaitingFrames - SendBudget::kResumeAtWaiting - 1);
    while (budget.waiting() < SendBudget::kMaxWaitingFrames) EXPECT_EQ(budget.admit(run), Admission::Send);
    EXPECT_EQ(budget.admit(run), Admission::FirstDrop);  // full again: a new run
    EXPECT_EQ(budget.dropped(), 4 + SendBudget::kMaxWaitingFrames - SendBudget::kResumeAtWaiting - 1);
}

TEST(SendBudget, AFrameThatFinishesBeforeTheNextNeverFillsIt) {
    SendBudget budget;
    long long run = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(budget.admit(run), Admission::Send);
        budget.finished();
    }
    EXPECT_EQ(budget.waiting(), 0);
    EXPECT_EQ(budget.dropped(), 0);
}

TEST(SendBudget, AnOldSessionsFramesNeverTakeANewSessionsPlaces) {
    SendBudget budget;
    long long run = 0;
    int loop_a = 0, loop_b = 0, old_socket = 0, new_socket = 0;
    const SendBudget::Place hanging{&loop_a, &old_socket};
    for (long long i = 0; i < SendBudget::kMaxWaitingFrames; ++i) {
        ASSERT_EQ(budget.admit(run, hanging), Admission::Send);
        budget.started(hanging);  // run by the loop, their sends hang
    }
    EXPECT_EQ(budget.admit(run, hanging), Admission::FirstDrop);
    // The same loop, a new socket: the loop runs jobs, so only the old socket is full.
    const SendBudget::Place healthy{&loop_a, &new_socket};
    EXPECT_EQ(budget.admit(run, healthy), Admission::SendAfterDrops);
    EXPECT_EQ(run, 1);
    budget.started(healthy);
    budget.finished(healthy, true);

    // A loop that runs nothing is full for every socket; another loop is not.
    const SendBudget::Place stopped{&loop_b, &new_socket};
    for (long long i = 0; i < SendBudget::kMaxWaitingFrames; ++i)
        ASSERT_EQ(budget.admit(run, stopped), Admission::Send);
    int fresh_wrapper = 0;
    EXPECT_EQ(budget.admit(run, SendBudget::Place{&loop_b, &fresh_wrapper}), Admission::FirstDrop);
    EXPECT_EQ(budget.admit(run, healthy), Admission::Drop);  // its socket holds the stopped loop's frames
    int loop_c = 0;
    EXPECT_EQ(budget.admit(run, SendBudget::Place{&loop_c, &fresh_wrapper}), Admission::SendAfterDrops);
    EXPECT_EQ(budget.waiting(), 2 * SendBudget::kMaxWaitingFrames + 1);

    // Frames of a stopped loop given back when the loop drops them unrun.
    for (long long i = 0; i < SendBudget::kMaxWaitingFrames; ++i) budget.finished(stopped, false);
    EXPECT_EQ(budget.admit(run, stopped), Admission::Send);
}

TEST(SendBudget, AFreshSocketForEveryFrameStillHasABound) {
    SendBudget budget;
    long long run = 0;
    std::vector<int> wrappers(SendBudget::kMaxWaitingInAll + 1);
    int loop = 0;
    for (int& wrapper : wrappers) {
        const SendBudget::Place place{&loop, &wrapper};
        const Admission got = budget.admit(run, place);
        if (&wrapper == &wrappers.back())
            EXPECT_EQ(got, Admission::FirstDrop);
        else
            EXPECT_EQ(got, Admission::Send);
        budget.started(place);  // all hanging
    }
    EXPECT_EQ(budget.waiting(), SendBudget::kMaxWaitingInAll);
}

}  // namespace
}  // namespace screen_relay
