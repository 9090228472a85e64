#pragma once

#include "DialogSession.h"
#include "platform/LoginItems.h"
#include "platform/XdgAutostart.h"

#include <memory>

namespace tolvane::test {

// A dialog's session plus login items of its own, for the popover and its menus.
struct UiSession : DialogSession {
    UiSession()
    {
        LoginItems::setShared(std::make_shared<XdgAutostart>(xdg.configHome() / "autostart", "/opt/tolvane"));
    }
    ~UiSession() { LoginItems::setShared(nullptr); }

    std::filesystem::path loginItem() const { return xdg.configHome() / "autostart" / "io.tolvane.Tolvane.desktop"; }
};

} // namespace tolvane::test
