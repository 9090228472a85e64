#pragma once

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
    ArrowWindow();

    // The colour of the window's top edge, which an upward arrow touches.
    QColor fillColor() const { return fillColor_; }
    // Takes effect at the next drawing.
    void setFillColor(const QColor& color);
    // The colour of the window's bottom edge (its content), which a downward
    // arrow touches; none means the same as the top.
    QColor lowerEdgeColor() const { return lowerEdgeColor_; }
    void setLowerEdgeColor(const QColor& color);
    // The colour drawn now: that of the edge the arrow sits on.
    QColor shownColor() const { return shownColor(pointsUp_, fillColor_, lowerEdgeColor_); }
    static QColor shownColor(bool pointsUp, const QColor& upper, const QColor& lower);

    // Up at an icon above the window, or down at one below it.
    bool pointsUp() const { return pointsUp_; }
    void setPointsUp(bool pointsUp);

    // The arrow's outline within the window's rectangle.
    QPolygon outline() const;
    static QPolygonF outline(QSizeF size, bool pointsUp);
    // The arrow of `size` points drawn at `scale` device pixels per point,
    // with antialiased edges on a transparent ground.
    static QImage image(QSize size, qreal scale, bool pointsUp, const QColor& color);

    void showArrow();
    void hideArrow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyShape();

    QColor fillColor_ = Qt::transparent;
    QColor lowerEdgeColor_;
    bool pointsUp_ = true;
    bool blended_ = false;
};

} // namespace tolvane
