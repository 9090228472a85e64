// Measures one tree with FileUtilities::directorySize, as the library
// document does, and prints the final total and how many running totals
// came before it.
//   directory_size PATH

#include "files/FileUtilities.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace tolvane;

// The mutex guards every variable the observer writes, and the condition variable lets main sleep
// until the signal either fails or completes.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: directory_size PATH\n");
        return 2;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool failed = false;
    std::uint64_t total = 0;
    std::uint64_t values = 0;
    bool rising = true;
    auto finish = [&](bool failure) {
        std::lock_guard lock(mutex);
        done = true;
        failed = failure;
        ended.notify_all();
    };
    auto subscription = FileUtilities::directorySizeSignal(argv[1]).observe({
        .next = [&](const std::uint64_t& value) {
            std::lock_guard lock(mutex);
            // Rising stays true only while each value is at least the one before; the first value
            // is compared with the starting total of 0.
            rising = rising && value >= total;
            total = value;
            ++values;
        },
        .failed = [&](const FileUtilities::FileErrors&) { finish(true); },
        .completed = [&] { finish(false); },
    });
    std::unique_lock lock(mutex);
    // The predicate covers a wakeup with nothing done and a finish that arrived before the wait
    // began.
    ended.wait(lock, [&] { return done; });
    if (failed) {
        std::fprintf(stderr, "directory_size: cannot measure %s\n", argv[1]);
        return 1;
    }
    // The final total is itself one of the values, so four values print as 3 running totals.
    std::printf("%llu\t%s\t(%llu running totals%s)\n", static_cast<unsigned long long>(total), argv[1],
        static_cast<unsigned long long>(values - 1), rising ? "" : ", NOT RISING");
    // The exit status is 1 when any value was lower than the one before it.
    return rising ? 0 : 1;
}
