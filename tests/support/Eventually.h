#pragma once

#include <chrono>
#include <functional>

namespace tolvane::test {

// The suite's one wait for something that happens outside this thread (a
// process, a file, a window): asks `done` again, at first after a
// millisecond and then less often, up to every `poll`, until it answers true
// or `timeout` has passed; answers its last answer. Tests
// with a Qt event loop to turn use QTest::qWaitFor, and manual-loop tests
// ManualMainQueue::runUntil, instead.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                std::chrono::milliseconds poll = std::chrono::milliseconds(100));

} // namespace tolvane::test
