#pragma once

namespace tolvane {

// The switches of the options menu and the welcome screen that change the
// system as well as a preference.
class SystemIntegration {
public:
    // Adds or removes the launcher as a login item and stores "openAtLogin"
    // only when the session accepted it; answers whether it did.
    static bool setWithOpenAtLogin(bool enabled);

    // Stores "openLibsWithTLVN", then registers the default handler; answers
    // the registration's result.
    static bool setWithOpenLibrariesWithTLVN(bool enabled);
};

} // namespace tolvane
