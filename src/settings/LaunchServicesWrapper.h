// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopEntry.h"

#include <string>
#include <string_view>

namespace tolvane {

// Keeps the default application for library packages in line with the
// preference "openLibsWithTLVN".
class LaunchServicesWrapper {
public:
    static constexpr std::string_view kLibraryExtension = "fcpbundle";
    // The type used when the shared MIME database knows no library packages.
    static constexpr std::string_view kFallbackContentType = "application/x-extension-fcpbundle";
    static constexpr std::string_view kApplicationBundleIdentifier = DesktopEntry::kApplicationId;
    static constexpr std::string_view kLauncherBundleIdentifier = DesktopEntry::kLauncherId;

    // Registers this application, or Final Cut Pro, as the default for
    // library packages; answers whether the registry accepted it. Turning the
    // preference off gives libraries back to Final Cut Pro, whichever
    // application had them before.
    static bool registerDefaultHandler();

    // The content type of library packages for the registry.
    static std::string libraryContentType();
};

} // namespace tolvane
