#pragma once

#include <filesystem>
#include <sys/types.h>

namespace tolvane::test {

// How many inotify instances this process (or process `pid`) holds open, to
// show that a watch lets its own go when it ends, or that one has begun.
int openInotifyInstances(pid_t pid = 0);

// Makes more changes in folder than an unread inotify queue holds, so a
// watch on it overflows; answers false when the files cannot be written.
bool overflowInotifyQueue(const std::filesystem::path& folder);

} // namespace tolvane::test
