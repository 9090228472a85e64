#pragma once

#include <functional>

namespace tolvane {

// Runs a terminal command that needs nothing undone on Ctrl-C in a child
// process, while this one only waits for it. A call to a share that does not
// answer cannot be interrupted, not even by SIGKILL, and a process with a
// thread in such a call cannot end before the share answers; so this one
// takes the child's exit status through a pipe, and ends at once on SIGINT or
// SIGTERM, passing the signal on to the child (the terminal's own reach it
// directly), which ends as soon as it can.
class CommandProcess {
public:
    // The command's exit status, or 128 plus the signal that ended it. Call
    // before any thread is started.
    static int run(const std::function<int()>& command);
};

} // namespace tolvane
