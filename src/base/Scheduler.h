#pragma once

#include <functional>

namespace tolvane {

// Something that runs tasks, in the order they were posted, on a thread of its own choosing.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Safe to call from any thread.
    virtual void post(std::function<void()> task) = 0;
};

} // namespace tolvane
