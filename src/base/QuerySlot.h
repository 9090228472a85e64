#pragma once

#include "base/BackgroundQuery.h"
#include "base/Disposable.h"
#include "base/Property.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvane {

// One question at a time to the file system of one thing (a library, a
// copy): `ask` puts it through BackgroundQuery, in the lane of that thing's
// file system (see BackgroundPool), unless the previous question
// is still out, in which case it does nothing and answers false. Once a
// question has been out for `kNotAnsweringAfter` seconds, `answering` turns
// false until its answer arrives. An answer that arrives after the slot is
// gone is dropped. Main thread only.
class QuerySlot {
public:
    static constexpr double kNotAnsweringAfter = 2.0;

    explicit QuerySlot(std::string lane = {});
    ~QuerySlot();
    QuerySlot(const QuerySlot&) = delete;
    QuerySlot& operator=(const QuerySlot&) = delete;

    template <typename Work, typename Answer>
    bool ask(Work work, Answer answer)
    {
        if (!begin())
            return false;
        std::weak_ptr<State> weakState = state_;
        BackgroundQuery::ask(lane_, std::move(work), [weakState, answer = std::move(answer)](auto result) mutable {
            auto state = weakState.lock();
            if (!state)
                return;
            finish(*state);
            answer(std::move(result));
        });
        return true;
    }

    bool busy() const;
    // For a thing that moved to another file system.
    void setLane(std::string lane) { lane_ = std::move(lane); }
    // True unless the question out now has gone unanswered for a while.
    Property<bool>& answering();

private:
    struct State;
    bool begin();
    static void finish(State& state);

    std::shared_ptr<State> state_;
    std::string lane_;
};

} // namespace tolvane
