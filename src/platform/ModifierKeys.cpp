/*
 * Keeps one optional key reader under a mutex. Each query copies the reader under the lock and
 * calls it outside the lock; with no reader installed it answers false.
 */
#include "platform/ModifierKeys.h"

#include <mutex>

namespace tolvane {

namespace {

std::mutex readerMutex;
std::function<bool()> optionReader;

} // namespace

bool ModifierKeys::isOptionKeyDown()
{
    std::function<bool()> reader;
    {
        std::lock_guard lock(readerMutex);
        reader = optionReader;
    }
    return reader && reader();
}

void ModifierKeys::installReader(std::function<bool()> optionKeyDown)
{
    std::lock_guard lock(readerMutex);
    optionReader = std::move(optionKeyDown);
}

} // namespace tolvane
