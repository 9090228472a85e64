#pragma once

#include "platform/Defaults.h"
#include "platform/LoginItems.h"
#include "platform/PlistDefaults.h"
#include "platform/Workspace.h"
#include "platform/XdgAutostart.h"
#include "support/RecordingWorkspace.h"
#include "support/ScopedXdgSession.h"

#include <memory>

namespace tolvane::test {

// Per-user state of its own for an interface test: XDG folders, preferences,
// login items and a workspace that launches nothing.
struct UiSession {
    UiSession()
    {
        Defaults::setShared(defaults);
        LoginItems::setShared(std::make_shared<XdgAutostart>(xdg.configHome() / "autostart", "/opt/tolvane"));
        Workspace::setShared(workspace);
    }
    ~UiSession()
    {
        Defaults::setShared(nullptr);
        LoginItems::setShared(nullptr);
        Workspace::setShared(nullptr);
    }
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;

    std::filesystem::path loginItem() const { return xdg.configHome() / "autostart" / "io.tolvane.TLVNLauncher.desktop"; }

    ScopedXdgSession xdg;
    std::shared_ptr<PlistDefaults> defaults =
        std::make_shared<PlistDefaults>(xdg.configHome() / "tolvane" / "io.tolvane.Tolvane.plist");
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
};

} // namespace tolvane::test
