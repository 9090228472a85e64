/*
 * Checks that QtMainQueue runs on the main thread posts coming from another thread, delayed posts,
 * and callbacks for a readable file descriptor, while a disposed delayed post never runs. The
 * thread is joined before app.exec starts, so all work is queued before the event loop runs; a
 * quit posted on the queue ends the loop, with a Qt timer as a fallback.
 */
#include "platform/QtMainQueue.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace tolvane;

TEST(QtMainQueue, RunsPostsFromOtherThreadsTimersAndDescriptorsOnTheMainThread)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    // QCoreApplication keeps a reference to argc, so argc and argv are locals that live longer
    // than app.
    QCoreApplication app(argc, argv);
    QtMainQueue queue;
    const auto mainThread = std::this_thread::get_id();

    std::vector<std::string> log;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Reading the byte empties the pipe, so the watch fires once per byte written.
    auto watch = queue.watchReadable(fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1)
            log.push_back(std::this_thread::get_id() == mainThread ? "readable" : "wrong thread");
    });
    // Disposed before the loop runs, so "cancelled" must never appear in the log.
    auto cancelled = queue.postAfter(0.01, [&] { log.push_back("cancelled"); });
    cancelled.dispose();
    std::thread([&] {
        queue.post([&] { log.push_back(std::this_thread::get_id() == mainThread ? "posted" : "wrong thread"); });
        queue.postAfter(0.05, [&] {
            log.push_back("delayed");
            [[maybe_unused]] auto n = write(fds[1], "x", 1);
        });
    }).join();
    // A fallback that quits after two seconds if the queue's own quit never runs.
    QTimer::singleShot(2000, &app, [&] { app.quit(); });
    queue.postAfter(0.2, [&] { app.quit(); });
    const double started = queue.now();
    app.exec();

    // The order shows the plain post ran first, then the 0.05-second post, whose pipe write
    // triggered the watch.
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "delayed", "readable"}));
    EXPECT_GE(queue.now() - started, 0.05);
    watch.dispose();
    close(fds[0]);
    close(fds[1]);
}
