// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UninstallUserFilesCommand.h"

#include "base/Localized.h"

#include "platform/DefaultApplications.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopIntegration.h"
#include "platform/XdgDirectories.h"
#include "settings/LaunchServicesWrapper.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tolvane {

namespace {

// An XDG variable's folder when it holds an absolute path; an unset, empty or relative value falls
// back to `fallback` under HOME, or under "/" when HOME is unset.
std::filesystem::path userFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && *value == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / fallback;
}

} // namespace

int UninstallUserFilesCommand::run()
{
    bool failed = false;
    const std::string tolvane = std::string(DesktopEntry::kApplicationId) + ".desktop";
    auto registry = DefaultApplications::shared();
    // The claim is withdrawn for the library content type and for the fallback type. A failure
    // marks the run as failed, but the loop still tries both, because the call is evaluated before
    // `|| failed`.
    for (const std::string type : {LaunchServicesWrapper::libraryContentType(),
                                   std::string(LaunchServicesWrapper::kFallbackContentType)})
        failed = !registry->withdrawDefaultApplication(type, tolvane) || failed;
    DesktopIntegration().uninstall();
    // Each folder is removed with everything in it. One that cannot be removed is reported and the
    // rest are still tried. Any failure returns 1 without the done message.
    for (const auto& folder : {XdgDirectories::configHome() / "tolvane", XdgDirectories::dataHome() / "tolvane",
                               userFolder("XDG_STATE_HOME", ".local/state") / "tolvane",
                               userFolder("XDG_CACHE_HOME", ".cache") / "tolvane"}) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error) {
            std::fprintf(stderr, "tolvane: %s\n",
                         Localized::format("cli.uninstall.notRemoved", {folder.string(), error.message()}).c_str());
            failed = true;
        }
    }
    if (failed)
        return 1;
    std::fprintf(out_, "%s\n", Localized::text("cli.uninstall.done").c_str());
    return 0;
}

} // namespace tolvane
