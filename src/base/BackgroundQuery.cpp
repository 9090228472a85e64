#include "base/BackgroundQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

using Question = BackgroundQuery::Question;
using Clock = std::chrono::steady_clock;

// The questions asked since the main queue last turned, by lane.
struct Gathering {
    std::weak_ptr<MainQueue> queue;
    std::unordered_map<std::string, std::vector<Question>> lanes;
};

struct Gatherings {
    std::mutex mutex;
    // The gathering that the next question joins; it goes out on the next turn of its queue.
    std::shared_ptr<Gathering> current;
};

Gatherings& gatherings()
{
    // Never destroyed: pool threads may still ask while the process exits.
    static auto* shared = new Gatherings;
    return *shared;
}

std::function<void()> together(std::vector<std::function<void()>> answers)
{
    return [answers = std::move(answers)]() mutable {
        for (auto& answer : answers)
            answer();
    };
}

// On a pool thread: asks each question in turn, and hands the answers to the
// main queue at the end, or before the next question once the ones answered
// have waited `kAnswerAfter` (a slow share keeps its list moving).
void run(MainQueue& mainQueue, std::uint64_t ticket, std::vector<Question>& questions)
{
    const auto answerAfter = std::chrono::duration<double>(BackgroundQuery::kAnswerAfter);
    std::vector<std::function<void()>> answers;
    auto since = Clock::now();
    for (auto& question : questions) {
        if (!answers.empty() && Clock::now() - since >= answerAfter) {
            const auto next = mainQueue.expectAnswer();
            mainQueue.postAnswer(ticket, together(std::exchange(answers, {})));
            ticket = next;
            since = Clock::now();
        }
        answers.push_back(question());
        question = nullptr;  // what the work held goes now, not with the batch
    }
    mainQueue.postAnswer(ticket, together(std::move(answers)));
}

void post(const std::string& lane, const std::shared_ptr<MainQueue>& mainQueue, std::vector<Question> questions)
{
    const auto ticket = mainQueue->expectAnswer();
    BackgroundPool::shared().post(lane, [mainQueue, ticket, questions = std::move(questions)]() mutable {
        run(*mainQueue, ticket, questions);
    });
}

void send(const std::shared_ptr<Gathering>& gathering)
{
    {
        std::lock_guard lock(gatherings().mutex);
        if (gatherings().current == gathering)
            gatherings().current.reset();
    }
    auto mainQueue = gathering->queue.lock();
    if (!mainQueue)
        return;
    for (auto& [lane, questions] : gathering->lanes) {
        for (auto first = questions.begin(); first != questions.end();) {
            const auto last = first + std::ptrdiff_t(std::min<std::size_t>(BackgroundQuery::kBatchSize, questions.end() - first));
            post(lane, mainQueue, {std::make_move_iterator(first), std::make_move_iterator(last)});
            first = last;
        }
    }
}

} // namespace

void BackgroundQuery::submit(const std::string& lane, Question question)
{
    auto mainQueue = MainQueue::sharedPointer();
    if (!lane.empty()) {
        std::shared_ptr<Gathering> started;
        {
            std::lock_guard lock(gatherings().mutex);
            auto& current = gatherings().current;
            // A gathering of another queue (a test's, gone or replaced) is not joined.
            if (current && current->queue.lock() == mainQueue) {
                current->lanes[lane].push_back(std::move(question));
                return;
            }
            current = started = std::make_shared<Gathering>();
            started->queue = mainQueue;
        }
        // The first question of a turn goes out at once, so that a lone one
        // waits for nothing; those that follow it in the same turn are gathered.
        mainQueue->post([started] { send(started); });
    }
    std::vector<Question> alone;
    alone.push_back(std::move(question));
    post(lane, mainQueue, std::move(alone));
}

} // namespace tolvane
