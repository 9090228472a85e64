#pragma once

#include <QPoint>
#include <QRect>

#include <functional>
#include <string_view>

class QMenu;

namespace tolvane {

// The tray icon as the popover sees it: where it is, and its pressed look.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // The icon's rectangle on the screen; invalid when the tray does not tell.
    virtual QRect geometry() const = 0;
    // Where the pointer was at the last press on the icon, which stands in
    // for the icon when the tray gives no geometry.
    virtual QPoint lastPressPosition() const = 0;

    virtual bool isHighlighted() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;

    // The named image the icon shows.
    virtual void setImage(std::string_view name) = 0;
    // Shown by a right click, as tray users expect.
    virtual void setContextMenu(QMenu* menu) = 0;

    // A left press on the icon (not with Ctrl, which does nothing).
    std::function<void()> onPress;
};

} // namespace tolvane
