/*
 * Polls a condition with a backoff that doubles from one millisecond up to the poll interval,
 * until the condition holds or the deadline passes.
 */
#include "support/Eventually.h"

#include <algorithm>
#include <thread>

namespace tolvane::test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::chrono::milliseconds poll)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto interval = std::chrono::milliseconds(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(interval);
        // With poll at 100 ms, the sleeps run 1, 2, 4, 8, 16, 32 and 64 ms, then 100 ms each.
        interval = std::min(interval * 2, poll);
    }
    return true;
}

} // namespace tolvane::test
