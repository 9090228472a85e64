#pragma once

#include <QPoint>
#include <QRect>

#include <functional>
#include <string>
#include <optional>
#include <string_view>

class QMenu;

namespace tolvane {

// The tray icon as the popover sees it: where it is, and its pressed look.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Whether a tray shows the icon now; without one the popover is an
    // ordinary window.
    virtual bool isShown() const { return true; }
    // The icon's rectangle on the screen; invalid when the tray does not tell.
    virtual QRect geometry() const = 0;
    // Where the last press on the icon was, as the tray's host reported it
    // or else the pointer, remembered across starts; stands in for the icon
    // when the tray gives no geometry. None before the first press ever.
    virtual std::optional<QPoint> lastPressPosition() const = 0;

    virtual bool isHighlighted() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;

    // The named image the icon shows.
    virtual void setImage(std::string_view name) = 0;
    // Shown by a right click, as tray users expect.
    virtual void setContextMenu(QMenu* menu) = 0;
    // What the icon's tooltip says.
    virtual void setToolTip(const std::string& text) { (void)text; }

    // A left press on the icon (not with Ctrl, which does nothing).
    std::function<void()> onPress;
};

} // namespace tolvane
