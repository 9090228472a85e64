/*
 * Tests WorkInProgress, which counts pieces of work. begin() returns a Token that holds one piece
 * until the token is ended, destroyed or assigned over. When the count falls to none, whenOver
 * listeners are told once on the main queue. whenIdle callbacks run once the work is over, or on
 * the next turn of the queue if no work was held. The fixture installs a ManualMainQueue, so each
 * test decides through runUntilIdle when the posted notices run.
 */
#include "base/ManualMainQueue.h"
#include "base/WorkInProgress.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

using namespace tolvane;

class WorkInProgressTest : public testing::Test {
protected:
    void SetUp() override { MainQueue::install(queue); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    WorkInProgress work;
    int overs = 0;
    // Members are built in declaration order, so work and overs exist before this listener is
    // registered.
    Disposable listening = work.whenOver([this] { ++overs; });
};

TEST_F(WorkInProgressTest, EachTokenHoldsOnePieceUntilItIsDestroyedEndedOrAssignedOver)
{
    WorkInProgress::Token none;
    EXPECT_FALSE(none.holdsWork());
    auto first = work.begin();
    auto second = work.begin();
    EXPECT_EQ(work.count(), 2u);

    // A move hands the piece over; the moved-from token holds none.
    WorkInProgress::Token moved(std::move(first));
    EXPECT_FALSE(first.holdsWork());
    EXPECT_TRUE(moved.holdsWork());
    EXPECT_EQ(work.count(), 2u);
    first = work.begin();
    // The moved-from token can take a new piece, so the count goes from 2 to 3.
    EXPECT_EQ(work.count(), 3u);
    // Assigning over a token ends the piece it held.
    first = std::move(second);
    // first's own piece ends and first takes over second's piece, so the count falls from 3 to 2.
    EXPECT_EQ(work.count(), 2u);

    moved.end();
    moved.end();
    EXPECT_EQ(work.count(), 1u) << "ending twice ends one piece";
    {
        auto scoped = std::move(first);
    }
    // Destroying the token at the end of the block ends the last piece, leaving 0.
    EXPECT_EQ(work.count(), 0u);
    queue->runUntilIdle();
    EXPECT_EQ(overs, 1);
}

TEST_F(WorkInProgressTest, TheWorkIsOverOnceForEachFallToNoneOnTheMainQueue)
{
    auto a = work.begin();
    auto b = work.begin();
    a.end();
    queue->runUntilIdle();
    EXPECT_EQ(overs, 0) << "work is left";
    b.end();
    // Ending the last piece posts the notice instead of calling the listener.
    EXPECT_EQ(overs, 0) << "told on the main queue, not in the call that ended the work";
    queue->runUntilIdle();
    EXPECT_EQ(overs, 1);
    queue->runUntilIdle();
    // A second turn with nothing new brings no repeated notice.
    EXPECT_EQ(overs, 1);

    // Work that begins again before the queue turns was never over.
    work.begin().end();
    auto again = work.begin();
    queue->runUntilIdle();
    // The count fell to 0 and rose to 1 before the queue ran, and no notice results.
    EXPECT_EQ(overs, 1);
    again.end();
    queue->runUntilIdle();
    EXPECT_EQ(overs, 2);

    // Two falls before the queue turns are one end of the work.
    work.begin().end();
    work.begin().end();
    queue->runUntilIdle();
    // Both falls happen before one turn and give a single notice, so overs goes from 2 to 3.
    EXPECT_EQ(overs, 3);

    listening.dispose();
    work.begin().end();
    queue->runUntilIdle();
    EXPECT_EQ(overs, 3) << "a disposed listener hears no more";
}

TEST_F(WorkInProgressTest, WhenIdleRunsOnceWhenTheWorkIsOverOrOnTheNextTurnWhenThereIsNone)
{
    std::vector<std::string> told;
    work.whenIdle([&] { told.push_back("idle already"); });
    EXPECT_TRUE(told.empty()) << "posted, not called at once";
    queue->runUntilIdle();
    EXPECT_EQ(told, std::vector<std::string>{"idle already"});
    // whenIdle on idle work runs without any fall to none, so overs stays 0.
    EXPECT_EQ(overs, 0) << "nothing fell to none";

    auto token = work.begin();
    work.whenIdle([&] { told.push_back("after the work"); });
    queue->runUntilIdle();
    EXPECT_EQ(told.size(), 1u);
    token.end();
    queue->runUntilIdle();
    EXPECT_EQ(told, (std::vector<std::string>{"idle already", "after the work"}));
    EXPECT_EQ(overs, 1);

    // Asked while idle but busy again before the queue turns: it waits for that work too.
    work.whenIdle([&] { told.push_back("after the next work"); });
    token = work.begin();
    queue->runUntilIdle();
    // The token began before the queue turned, so the callback waits for this work as well.
    EXPECT_EQ(told.size(), 2u);
    token.end();
    queue->runUntilIdle();
    EXPECT_EQ(told.back(), "after the next work");
    queue->runUntilIdle();
    // A whenIdle callback runs only once.
    EXPECT_EQ(told.size(), 3u);
}

TEST_F(WorkInProgressTest, WorkEndedOnOtherThreadsIsToldOnTheMainQueue)
{
    std::vector<WorkInProgress::Token> tokens;
    for (int i = 0; i < 8; ++i)
        tokens.push_back(work.begin());
    std::thread::id toldOn;
    work.whenIdle([&] { toldOn = std::this_thread::get_id(); });
    std::vector<std::thread> threads;
    for (auto& token : tokens)
        threads.emplace_back([token = std::move(token)]() mutable { token.end(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(work.count(), 0u);
    // runUntil keeps running the queue until the listener has been told, so the notice from
    // whichever thread ended last is handled here.
    EXPECT_TRUE(queue->runUntil([&] { return overs == 1; }));
    // The whenIdle callback ran on this thread, the one running the queue, and not on a thread
    // that ended work.
    EXPECT_EQ(toldOn, std::this_thread::get_id());
    queue->runUntilIdle();
    EXPECT_EQ(overs, 1);
}
