#pragma once

#include <filesystem>

namespace tolvane::test {

// How many inotify instances this process holds open, to show that a watch
// lets its own go when it ends.
int openInotifyInstances();

// Makes more changes in folder than an unread inotify queue holds, so a
// watch on it overflows; answers false when the files cannot be written.
bool overflowInotifyQueue(const std::filesystem::path& folder);

} // namespace tolvane::test
