#include "platform/Defaults.h"

#include "platform/PlistDefaults.h"

#include <mutex>

namespace tolvane {

namespace {

std::mutex sharedMutex;
std::shared_ptr<Defaults> sharedDefaults;

} // namespace

std::shared_ptr<Defaults> Defaults::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedDefaults)
        sharedDefaults = std::make_shared<PlistDefaults>(PlistDefaults::defaultPath());
    return sharedDefaults;
}

void Defaults::setShared(std::shared_ptr<Defaults> defaults)
{
    std::lock_guard lock(sharedMutex);
    sharedDefaults = std::move(defaults);
}

} // namespace tolvane
