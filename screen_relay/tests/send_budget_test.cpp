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

}  // namespace
}  // namespace screen_relay
