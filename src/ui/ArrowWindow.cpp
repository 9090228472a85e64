#include "ui/ArrowWindow.h"

#include "ui/PopoverGeometry.h"
#include "ui/X11WindowHints.h"

#include <QPainter>

namespace tolvane {

namespace {

using D = PopoverGeometry::Dimensions;

} // namespace

ArrowWindow::ArrowWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("arrow"));
    setFixedSize(int(D::arrowWidth), int(D::arrowHeight));
    setMask(QRegion(outline()));
}

void ArrowWindow::setFillColor(const QColor& color)
{
    fillColor_ = color;
}

void ArrowWindow::setSide(PopoverGeometry::Side side)
{
    if (side_ == side)
        return;
    side_ = side;
    // Beside the icon the arrow lies on its side.
    if (PopoverGeometry::isBeside(side))
        setFixedSize(int(D::arrowHeight), int(D::arrowWidth));
    else
        setFixedSize(int(D::arrowWidth), int(D::arrowHeight));
    setMask(QRegion(outline()));
    update();
}

QPolygon ArrowWindow::outline() const
{
    // The tip on the far edge; the base runs along the strip that overlaps the window.
    const int w = width();
    const int h = height();
    switch (side_) {
    case PopoverGeometry::Side::Below:
        return QPolygon({QPoint(0, h), QPoint(w / 2, 0), QPoint(w - w / 2, 0), QPoint(w, h)});
    case PopoverGeometry::Side::Above:
        return QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(w - w / 2, h), QPoint(w / 2, h)});
    case PopoverGeometry::Side::Right:
        return QPolygon({QPoint(w, 0), QPoint(0, h / 2), QPoint(0, h - h / 2), QPoint(w, h)});
    case PopoverGeometry::Side::Left:
        return QPolygon({QPoint(0, 0), QPoint(w, h / 2), QPoint(w, h - h / 2), QPoint(0, h)});
    }
    return {};
}

void ArrowWindow::showArrow()
{
    show();
    raise();
}

void ArrowWindow::hideArrow()
{
    hide();
}

void ArrowWindow::showEvent(QShowEvent* event)
{
    // A part of the popover, not a window of its own in a taskbar or pager.
    X11WindowHints::skipTaskbarAndPager(this);
    QWidget::showEvent(event);
}

void ArrowWindow::paintEvent(QPaintEvent*)
{
    // The mask cuts the shape: a blended edge would show black without a compositor.
    QPainter(this).fillRect(rect(), fillColor_);
}

} // namespace tolvane
