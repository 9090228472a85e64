/*
 * Holds the one process-wide MainQueue. install replaces it under a mutex, and sharedPointer and
 * shared print a message and abort when none has been installed.
 */
#include "base/MainQueue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tolvane {

namespace {

std::mutex installMutex;
std::shared_ptr<MainQueue> installed;

} // namespace

std::shared_ptr<MainQueue> MainQueue::sharedPointer()
{
    std::lock_guard lock(installMutex);
    if (!installed) {
        std::fputs("tolvane: no main queue installed\n", stderr);
        std::abort();
    }
    return installed;
}

MainQueue& MainQueue::shared()
{
    return *sharedPointer();
}

void MainQueue::install(std::shared_ptr<MainQueue> queue)
{
    std::lock_guard lock(installMutex);
    installed = std::move(queue);
}

} // namespace tolvane
