#pragma once

#include "base/MainQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace tolvane {

// A deterministic main queue for tests: tasks run only when the test asks,
// in the order they were posted, and time moves only by `advance`, so long
// timers are tested without sleeping. Tasks may be posted from any thread.
class ManualMainQueue : public MainQueue {
public:
    ManualMainQueue();
    ~ManualMainQueue() override;

    void post(std::function<void()> task) override;
    Disposable postAfter(double seconds, std::function<void()> task) override;
    double now() const override;
    Disposable watchReadable(int fd, std::function<void()> onReadable) override;
    std::uint64_t expectAnswer() override;
    void postAnswer(std::uint64_t ticket, std::function<void()> task) override;

    // Runs posted tasks, due timers and ready descriptors until none is left
    // and no expected answer is out; answers how many ran. Time does not
    // move. An answer out for longer than the answer wait, in real time, is
    // no longer waited for.
    int runUntilIdle();
    static constexpr double kAnswerWaitSeconds = 10.0;
    // For a test whose questions hang on purpose: 0 waits for no answer.
    void setAnswerWait(double seconds);

    // Moves the virtual clock forward, firing each timer at its own time, in order.
    void advance(double seconds);

    // Keeps running (waiting in real time for posts from other threads and for
    // watched descriptors) until `done` answers true or `realTimeoutSeconds`
    // pass; answers `done()`. For work that really happens elsewhere.
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10);

private:
    struct Timed {
        std::function<void()> task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    bool runOneReadyTask();
    bool runOneDueTimer();
    bool pollDescriptors(int timeoutMilliseconds);
    bool awaitsAnswer() const;

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<std::pair<double, std::uint64_t>, Timed> timers_;
    std::uint64_t sequence_ = 0;
    // Tickets of the answers expected, with the real time each was asked for.
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> expectedAnswers_;
    double answerWait_ = kAnswerWaitSeconds;
    double now_ = 0;
    int wakeFd_ = -1;
    std::map<std::uint64_t, std::pair<int, std::function<void()>>> watches_;
};

} // namespace tolvane
