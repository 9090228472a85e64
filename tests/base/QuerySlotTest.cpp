/*
 * Checks QuerySlot, which runs one question at a time and hands each answer back through the
 * installed main queue. The fixture installs a ManualMainQueue, so answers are handled only as the
 * test runs it. A busy slot refuses new questions, its answering state turns false after
 * kNotAnsweringAfter without an answer and true again when one comes, and an answer for a slot
 * already destroyed is dropped.
 */
#include "base/BackgroundPool.h"
#include "base/ManualMainQueue.h"
#include "base/QuerySlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// A question whose work blocks until the test lets it go, like a share that stopped answering.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    void open() { opened.set_value(); }
};

struct QuerySlotTest : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    void SetUp() override { MainQueue::install(queue); }
};

} // namespace

TEST_F(QuerySlotTest, OneQuestionAtATimeAndTheLoopWaitsForItsAnswer)
{
    QuerySlot slot;
    std::vector<int> answers;
    EXPECT_TRUE(slot.ask([] { return 1; }, [&](int answer) { answers.push_back(answer); }));
    EXPECT_TRUE(slot.busy());
    // A second question while one is out is refused, and its answer never arrives, so answers
    // stays {1}.
    EXPECT_FALSE(slot.ask([] { return 2; }, [&](int answer) { answers.push_back(answer); }));

    // Idle means the answer arrived and was handled, not merely that nothing was posted yet.
    queue->runUntilIdle();
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_FALSE(slot.busy());
    // Once the first answer is handled the slot is free and accepts a new question.
    EXPECT_TRUE(slot.ask([] { return 3; }, [&](int answer) { answers.push_back(answer); }));
    queue->runUntilIdle();
    EXPECT_EQ(answers, (std::vector<int>{1, 3}));
}

TEST_F(QuerySlotTest, AQuestionLeftUnansweredTurnsTheSlotNotAnsweringUntilItsAnswerComes)
{
    Gate gate;
    QuerySlot slot;
    std::vector<bool> answering;
    auto subscription = slot.answering().signal().observeValues([&](bool value) { answering.push_back(value); });
    bool answered = false;
    slot.ask([wait = gate.wait] { wait.wait(); return true; }, [&](bool) { answered = true; });

    queue->setAnswerWait(0);
    // Advancing by exactly kNotAnsweringAfter with the work still blocked turns answering false.
    queue->advance(QuerySlot::kNotAnsweringAfter);
    EXPECT_EQ(answering, (std::vector<bool>{true, false}));
    EXPECT_FALSE(answered);

    gate.open();
    ASSERT_TRUE(queue->runUntil([&] { return answered; }));
    // The late answer turns the slot back to answering.
    EXPECT_EQ(answering, (std::vector<bool>{true, false, true}));
    subscription.dispose();
}

TEST_F(QuerySlotTest, AnAnswerArrivingAfterTheSlotIsGoneIsDropped)
{
    Gate gate;
    std::atomic<bool> worked = false;
    bool answered = false;
    {
        QuerySlot slot;
        // The slot is destroyed while its work is blocked; the work still finishes, as worked
        // shows, but its handler is never called.
        slot.ask([&, wait = gate.wait] { wait.wait(); worked = true; return 0; }, [&](int) { answered = true; });
    }
    gate.open();
    queue->runUntilIdle();
    EXPECT_TRUE(worked);
    EXPECT_FALSE(answered);
}
