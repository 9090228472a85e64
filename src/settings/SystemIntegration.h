#pragma once

#include "base/Result.h"

#include <variant>

namespace tolvane {

// The switches of the options menu and the welcome screen that change the
// system as well as a preference. Each change is all or nothing: the system
// is changed only when the preference can be stored, and put back when
// storing it fails.
class SystemIntegration {
public:
    enum class Failure {
        // The preference could not be stored; the system is as it was.
        NotStored,
        // The system refused the change.
        Refused,
    };
    using Outcome = Result<std::monostate, Failure>;

    // Adds or removes the launcher as a login item, then stores "openAtLogin";
    // a refused login item leaves the preference as it was.
    static Outcome setWithOpenAtLogin(bool enabled);

    // Stores "openLibsWithTLVN", then registers the default handler. A refused
    // registration leaves the preference stored: the next start registers again.
    static Outcome setWithOpenLibrariesWithTLVN(bool enabled);
};

} // namespace tolvane
