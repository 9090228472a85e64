#pragma once

#include "base/BackgroundPool.h"
#include "base/MainQueue.h"

#include <functional>
#include <memory>
#include <utility>

namespace tolvane {

// A question put to a file system off the main thread: `work` runs on the
// background pool, and what it answers is handed to `answer` on the main
// queue. A share that stops answering blocks one pool thread, never the
// main thread; an answer that comes too late is for `answer` to ignore.
class BackgroundQuery {
public:
    template <typename Work, typename Answer>
    static void ask(Work work, Answer answer)
    {
        auto mainQueue = MainQueue::sharedPointer();
        const auto ticket = mainQueue->expectAnswer();
        BackgroundPool::shared().post(
            [mainQueue, ticket, work = std::move(work), answer = std::move(answer)]() mutable {
                auto result = std::make_shared<decltype(work())>(work());
                mainQueue->postAnswer(ticket, [answer = std::move(answer), result]() mutable {
                    answer(std::move(*result));
                });
            });
    }
};

} // namespace tolvane
