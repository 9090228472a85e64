#pragma once

#include "ui/PopoverGeometry.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tolvane {

// The small arrow that points from the popover at the tray icon: a frameless
// window in the arrow's shape. Where a compositor blends windows its edges are
// smooth at every scale; without one the window is cut to the pixels the
// arrow mostly covers, since a blended edge would show black there.
class ArrowWindow : public QWidget {
public:
    using Side = PopoverGeometry::Side;

    ArrowWindow();

    // The colour of the window's top edge, which an upward arrow touches.
    QColor fillColor() const { return fillColor_; }
    // Takes effect at the next drawing.
    void setFillColor(const QColor& color);
    // The colour of the window's content below its toolbar, which an arrow
    // pointing down or sideways touches; none means the same as the top.
    QColor lowerEdgeColor() const { return lowerEdgeColor_; }
    void setLowerEdgeColor(const QColor& color);
    // The colour drawn now: that of the edge the arrow sits on.
    QColor shownColor() const { return shownColor(side_, fillColor_, lowerEdgeColor_); }
    static QColor shownColor(Side side, const QColor& upper, const QColor& lower);

    // Which side of the icon the window hangs on: the arrow points back at
    // the icon, up for a window below it, sideways beside a vertical panel.
    Side side() const { return side_; }
    void setSide(Side side);
    bool pointsUp() const { return side_ == Side::Below; }

    // The arrow's outline within the window's rectangle.
    QPolygon outline() const;
    static QPolygonF outline(QSizeF size, Side side);
    // The arrow of `size` points drawn at `scale` device pixels per point,
    // with antialiased edges on a transparent ground.
    static QImage image(QSize size, qreal scale, Side side, const QColor& color);

    void showArrow();
    void hideArrow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyShape();

    QColor fillColor_ = Qt::transparent;
    QColor lowerEdgeColor_;
    Side side_ = Side::Below;
    bool blended_ = false;
};

} // namespace tolvane
