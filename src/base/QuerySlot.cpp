#include "base/QuerySlot.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace tolvane {

struct QuerySlot::State {
    bool busy = false;
    std::uint64_t question = 0;
    Property<bool> answering{true};
};

namespace {

// Every question out waits the same time before it counts as unanswered, so
// the first asked is the first due, and one timer on the main queue serves
// them all: a list that polls a thousand libraries arms a few timers a
// second, not one per question. Main thread only.
template <typename State>
class SlowQuestions {
public:
    // Fires no more often than this while questions keep coming; a question
    // may so count as unanswered this much later than its due time.
    static constexpr double kCoalescing = 0.25;

    void add(const std::shared_ptr<State>& state, double after)
    {
        auto queue = MainQueue::sharedPointer();
        if (queue != queue_.lock()) {
            // A new queue (a test's): the old one's timer will never fire.
            entries_.clear();
            armed_ = false;
            queue_ = queue;
        }
        entries_.push_back({queue->now() + after, state, state->question});
        if (!armed_)
            arm(*queue, after);
    }

private:
    struct Entry {
        double due;
        std::weak_ptr<State> state;
        std::uint64_t question;
    };

    void arm(MainQueue& queue, double after)
    {
        armed_ = true;
        queue.postAfter(after, [this, weakQueue = queue_] {
            auto queue = weakQueue.lock();
            if (!queue || queue != queue_.lock())
                return;
            armed_ = false;
            const double now = queue->now();
            while (!entries_.empty() && entries_.front().due <= now) {
                auto entry = std::move(entries_.front());
                entries_.pop_front();
                auto state = entry.state.lock();
                if (state && state->busy && state->question == entry.question && state->answering.value())
                    state->answering = false;
            }
            if (!entries_.empty())
                arm(*queue, std::max(entries_.front().due - now, kCoalescing));
        });
    }

    std::deque<Entry> entries_;
    std::weak_ptr<MainQueue> queue_;
    bool armed_ = false;
};

} // namespace

QuerySlot::QuerySlot(std::string lane) : state_(std::make_shared<State>()), lane_(std::move(lane)) {}

QuerySlot::~QuerySlot() = default;

bool QuerySlot::busy() const
{
    return state_->busy;
}

Property<bool>& QuerySlot::answering()
{
    return state_->answering;
}

bool QuerySlot::begin()
{
    if (state_->busy)
        return false;
    state_->busy = true;
    ++state_->question;
    static auto* slowQuestions = new SlowQuestions<State>;
    slowQuestions->add(state_, kNotAnsweringAfter);
    return true;
}

void QuerySlot::finish(State& state)
{
    state.busy = false;
    if (!state.answering.value())
        state.answering = true;
}

} // namespace tolvane
