#pragma once

#include "base/BackgroundPool.h"
#include "base/MainQueue.h"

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
class BackgroundQuery {
public:
    template <typename Work, typename Answer>
    static void ask(const std::string& lane, Work work, Answer answer)
    {
        auto mainQueue = MainQueue::sharedPointer();
        const auto ticket = mainQueue->expectAnswer();
        BackgroundPool::shared().post(
            lane, [mainQueue, ticket, work = std::move(work), answer = std::move(answer)]() mutable {
                auto result = std::make_shared<decltype(work())>(work());
                mainQueue->postAnswer(ticket, [answer = std::move(answer), result]() mutable {
                    answer(std::move(*result));
                });
            });
    }

    // A question in no lane: it waits behind no other.
    template <typename Work, typename Answer>
    static void ask(Work work, Answer answer)
    {
        ask(std::string(), std::move(work), std::move(answer));
    }
};

} // namespace tolvane
