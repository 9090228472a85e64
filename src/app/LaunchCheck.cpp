/*
 * Forwards every workspace request to the wrapped workspace and records each path whose
 * application launch failed; launches made before install are not recorded.
 */
#include "app/LaunchCheck.h"

#include <algorithm>

namespace tolvane {

std::shared_ptr<LaunchCheck> LaunchCheck::install()
{
    auto check = std::make_shared<LaunchCheck>(Workspace::shared());
    Workspace::setShared(check);
    return check;
}

bool LaunchCheck::launchFailed(const std::filesystem::path& path) const
{
    std::lock_guard lock(mutex_);
    // A linear search of the record; a path that failed twice is listed twice.
    return std::find(failed_.begin(), failed_.end(), path) != failed_.end();
}

bool LaunchCheck::openPathWithApplication(const std::filesystem::path& path, std::string_view bundleIdentifier)
{
    const bool launched = inner_->openPathWithApplication(path, bundleIdentifier);
    if (!launched) {
        std::lock_guard lock(mutex_);
        failed_.push_back(path);
    }
    return launched;
}

} // namespace tolvane
