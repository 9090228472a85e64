#pragma once

#include "base/Disposable.h"

#include <functional>

namespace tolvane {

// Ctrl-C and SIGTERM for every terminal command. While nobody listens, either
// ends the process at once, as by default. A listener hears them on the main
// queue, so that it can end in order (cancel a copy and remove what it made);
// should the main loop not take the signal within kGraceSeconds, because it
// is stuck in some call, or should a second signal come, the process ends at
// once all the same.
class InterruptSignals {
public:
    static constexpr int kGraceSeconds = 3;

    // Calls `onInterrupt` on the main queue for the first signal, until
    // disposed. Main thread; one listener at a time.
    static Disposable listen(std::function<void()> onInterrupt);
};

} // namespace tolvane
