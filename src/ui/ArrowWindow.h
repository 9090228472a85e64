#pragma once

#include "ui/PopoverGeometry.h"

#include <QColor>
#include <QWidget>

namespace tolvane {

// The small arrow that points from the popover at the tray icon: a frameless
// window cut to the arrow's shape, so it draws correctly without a compositor.
class ArrowWindow : public QWidget {
public:
    ArrowWindow();

    QColor fillColor() const { return fillColor_; }
    // Takes effect at the next drawing.
    void setFillColor(const QColor& color);

    // Which side of the icon the window hangs on: the arrow points back at
    // the icon, up for a window below it, sideways beside a vertical panel.
    PopoverGeometry::Side side() const { return side_; }
    void setSide(PopoverGeometry::Side side);
    bool pointsUp() const { return side_ == PopoverGeometry::Side::Below; }

    // The arrow's outline within the window's rectangle.
    QPolygon outline() const;

    void showArrow();
    void hideArrow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QColor fillColor_ = Qt::transparent;
    PopoverGeometry::Side side_ = PopoverGeometry::Side::Below;
};

} // namespace tolvane
