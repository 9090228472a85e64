#pragma once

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

    // Up at an icon above the window, or down at one below it.
    bool pointsUp() const { return pointsUp_; }
    void setPointsUp(bool pointsUp);

    // The arrow's outline within the window's rectangle.
    QPolygon outline() const;

    void showArrow();
    void hideArrow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fillColor_ = Qt::transparent;
    bool pointsUp_ = true;
};

} // namespace tolvane
