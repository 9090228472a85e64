/*
 * Holds the process's defaults store: shared() hands SharedInstance a factory for a PlistDefaults
 * at its default path, used unless setShared() installed another.
 */
#include "platform/Defaults.h"

#include "base/SharedInstance.h"
#include "platform/PlistDefaults.h"

namespace tolvane {

namespace {

SharedInstance<Defaults> sharedDefaults;

} // namespace

std::shared_ptr<Defaults> Defaults::shared()
{
    return sharedDefaults.get([] { return std::make_shared<PlistDefaults>(PlistDefaults::defaultPath()); });
}

void Defaults::setShared(std::shared_ptr<Defaults> defaults)
{
    sharedDefaults.set(std::move(defaults));
}

} // namespace tolvane
