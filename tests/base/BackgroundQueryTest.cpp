#include "base/BackgroundPool.h"
#include "base/BackgroundQuery.h"
#include "base/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Work that blocks until the test lets it go, like a share that stopped answering.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    void open() { opened.set_value(); }
};

struct BackgroundQueryTest : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<BackgroundPool> pool = std::make_shared<BackgroundPool>(2, 8);
    void SetUp() override
    {
        MainQueue::install(queue);
        BackgroundPool::install(pool);
    }
    void TearDown() override { BackgroundPool::install(nullptr); }
};

} // namespace

// A list that asks about many libraries of one file system at once wakes a
// pool thread once a batch, not once a question, and every question is answered.
TEST_F(BackgroundQueryTest, QuestionsOfOneTurnGoOutInBatches)
{
    Gate gate;
    constexpr std::size_t kQuestions = 150;
    std::vector<std::size_t> answers;
    for (std::size_t i = 0; i < kQuestions; ++i) {
        BackgroundQuery::ask(
            "/srv/share",
            [i, wait = gate.wait] {
                wait.wait();
                return i;
            },
            [&](std::size_t answer) { answers.push_back(answer); });
    }
    // The first goes out at once, the others on the next turn of the main queue.
    EXPECT_EQ(pool->pendingCount(), 1u);
    queue->setAnswerWait(0);
    queue->runUntilIdle();
    const auto batches = (kQuestions - 1 + BackgroundQuery::kBatchSize - 1) / BackgroundQuery::kBatchSize;
    // Each batch is one task, held at its first question.
    EXPECT_EQ(pool->pendingCount(), 1 + batches);

    gate.open();
    ASSERT_TRUE(queue->runUntil([&] { return answers.size() == kQuestions; }));
    std::sort(answers.begin(), answers.end());
    for (std::size_t i = 0; i < kQuestions; ++i)
        ASSERT_EQ(answers[i], i);
}

// On a slow share, what a batch has answered does not wait for the rest of it.
TEST_F(BackgroundQueryTest, ASlowBatchHandsOverWhatItHasAnswered)
{
    Gate gate;
    std::vector<int> answers;
    auto answer = [&](int value) { answers.push_back(value); };
    // The first question of the turn goes alone; the batch is the three after it.
    BackgroundQuery::ask("/srv/share", [] { return 0; }, answer);
    BackgroundQuery::ask("/srv/share", [] { return 1; }, answer);
    BackgroundQuery::ask("/srv/share", [] {
        std::this_thread::sleep_for(std::chrono::duration<double>(2 * BackgroundQuery::kAnswerAfter));
        return 2;
    }, answer);
    BackgroundQuery::ask("/srv/share", [wait = gate.wait] { wait.wait(); return 3; }, answer);

    queue->setAnswerWait(0);
    EXPECT_TRUE(queue->runUntil([&] { return answers.size() == 3; }));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<int>{0, 1, 2}));
    gate.open();
    ASSERT_TRUE(queue->runUntil([&] { return answers.size() == 4; }));
}
