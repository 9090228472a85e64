#pragma once

#include "base/BackgroundPool.h"
#include "base/MainQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tolvane {

// A question put to a file system off the main thread: `work` runs on the
// background pool, in the lane named for that file system, and what it
// answers is handed to `answer` on the main queue. A share that stops
// answering blocks a few pool threads, never the main thread; an answer that
// comes too late is for `answer` to ignore.
//
// The first question of a turn of the main queue goes out at once; those
// asked after it in the same turn for the same lane go out together at the
// end of the turn: up to `kBatchSize` of them run one after the other in one pool
// task, and their answers come back in one turn of the main queue (handed
// over early when the batch has taken `kAnswerAfter` seconds). A list that
// asks about a thousand libraries at a tick so wakes a pool thread and the
// main loop a few dozen times, not two thousand. Questions on one file system
// stand or fall together, so waiting behind another of the same lane loses
// nothing; where a single answer matters, it is alone in its batch anyway.
class BackgroundQuery {
public:
    static constexpr std::size_t kBatchSize = 64;
    static constexpr double kAnswerAfter = 0.05;

    template <typename Work, typename Answer>
    static void ask(const std::string& lane, Work work, Answer answer)
    {
        submit(lane, [work = std::move(work), answer = std::move(answer)]() mutable -> std::function<void()> {
            auto result = std::make_shared<decltype(work())>(work());
            return [answer = std::move(answer), result]() mutable { answer(std::move(*result)); };
        });
    }

    // A question in no lane: it waits behind no other.
    template <typename Work, typename Answer>
    static void ask(Work work, Answer answer)
    {
        ask(std::string(), std::move(work), std::move(answer));
    }

    // Runs the work on a pool thread and gives back what the main queue does with its answer.
    using Question = std::function<std::function<void()>()>;

private:
    static void submit(const std::string& lane, Question question);
};

} // namespace tolvane
