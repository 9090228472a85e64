/*
 * Stands in for the tray icon: each override reads or writes a public field, so a test sets the
 * icon's place, its last press point and whether it is shown, and reads back the highlight, image
 * and menu.
 */
#pragma once

#include "ui/StatusItem.h"

#include <string>

namespace tolvane::test {

// A tray icon at a place the test chooses, or with none (as StatusNotifierItem hosts).
class FixedStatusItem : public StatusItem {
public:
    // The default place matches the window tests; an empty QRect means the tray gives no geometry.
    explicit FixedStatusItem(QRect place = QRect(490, 0, 20, 24)) : place(place) {}

    QRect geometry() const override { return place; }
    std::optional<QPoint> lastPressPosition() const override { return pointer; }
    bool isShown() const override { return shown; }
    bool isHighlighted() const override { return highlighted; }
    void setHighlighted(bool on) override { highlighted = on; }
    void setImage(std::string_view name) override { image = std::string(name); }
    void setContextMenu(QMenu* menu) override { contextMenu = menu; }

    QRect place;
    // Empty until a test sets it, and returned as the last press position.
    std::optional<QPoint> pointer;
    bool shown = true;
    bool highlighted = false;
    std::string image;
    QMenu* contextMenu = nullptr;
};

} // namespace tolvane::test
