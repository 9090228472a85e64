/*
 * Tells whether translucent windows will be blended. Wayland always counts as composited and
 * platforms other than xcb never do. Under X11 it asks whether any client owns the
 * compositing-manager selection for the current screen, and answers false on any failed request.
 */
#include "ui/ScreenCompositing.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace tolvane {

bool ScreenCompositing::isActive()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    int screen = 0;
    // The screen number follows the last dot after the colon: ":0.1" gives 1, ":0" gives 0, and
    // "host.example:0" gives 0 because its dot lies before the colon.
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string name(display);
        if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > name.rfind(':'))
            screen = std::atoi(name.c_str() + dot + 1);
    }
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    // With only_if_exists set, the server answers XCB_ATOM_NONE when no client ever interned the
    // name, which means no manager ever claimed it.
    auto atomCookie = xcb_intern_atom(connection, 1, uint16_t(selection.size()), selection.c_str());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selectionAtom = atom->atom;
    std::free(atom);
    if (selectionAtom == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selectionAtom), nullptr);
    if (!owner)
        return false;
    // Any owner window means a compositor holds the selection now.
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace tolvane
