#pragma once

#include <atomic>

namespace tolvane {

// Opens items for reading without changing their access times, so that
// reading a library does not look like a use of it. O_NOATIME is granted to
// the items' owner only; after the first refusal the opener opens plainly,
// since the items of one tree mostly share their owner. Any thread.
class QuietOpener {
public:
    // openat(folder, name, flags) with O_NOATIME while it is granted.
    int openAt(int folder, const char* name, int flags);

private:
    std::atomic<bool> noAccessTime_{true};
};

} // namespace tolvane
