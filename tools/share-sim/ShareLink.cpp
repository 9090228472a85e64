/*
 * Slows calls as a remote share would: call() holds while the hang flag exists, then sleeps the
 * fixed delay, and transfer() sleeps for the data's time at the capped rate. Transfers from all
 * threads queue behind one shared finish time under the mutex, so concurrent reads and writes
 * split the bandwidth.
 */
#include "ShareLink.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace {

// How often a held call checks the flag again, and so how quickly removal or unmount frees it.
constexpr auto kHungPoll = std::chrono::milliseconds(5);

} // namespace

ShareLink::ShareLink(Settings settings, std::function<bool()> abandoned)
    : settings_(std::move(settings)), abandoned_(std::move(abandoned))
{
}

void ShareLink::call()
{
    waitWhileHung();
    if (settings_.delay.count() > 0)
        std::this_thread::sleep_for(settings_.delay);
}

void ShareLink::transfer(std::uint64_t bytes)
{
    if (settings_.bandwidth == 0 || bytes == 0)
        return;
    const auto duration = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(bytes) / double(settings_.bandwidth)));
    std::chrono::steady_clock::time_point done;
    {
        std::lock_guard lock(mutex_);
        // An idle link starts from now; a busy one queues after the last booking, so two 0.0625 s
        // transfers asked together end at now + 0.0625 and now + 0.125.
        linkFreeAt_ = std::max(linkFreeAt_, std::chrono::steady_clock::now()) + duration;
        done = linkFreeAt_;
    }
    // Sleeping outside the lock lets other threads book their own slots meanwhile.
    std::this_thread::sleep_until(done);
}

void ShareLink::waitWhileHung()
{
    if (settings_.hangFile.empty())
        return;
    struct stat flag {};
    bool told = false;
    // Any stat failure counts as the flag being gone.
    while (::stat(settings_.hangFile.c_str(), &flag) == 0 && !abandoned_()) {
        // A file beside the flag tells the tests that a call is held now.
        if (!told) {
            const int fd = ::open((settings_.hangFile + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            told = true;
        }
        std::this_thread::sleep_for(kHungPoll);
    }
}
