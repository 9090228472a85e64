#include "ui/ArrowWindow.h"

#include "ui/PopoverGeometry.h"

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

void ArrowWindow::setPointsUp(bool pointsUp)
{
    if (pointsUp_ == pointsUp)
        return;
    pointsUp_ = pointsUp;
    setMask(QRegion(outline()));
    update();
}

QPolygon ArrowWindow::outline() const
{
    // The tip on the far edge; the base runs along the strip that overlaps the window.
    const int w = width();
    const int h = height();
    if (pointsUp_)
        return QPolygon({QPoint(0, h), QPoint(w / 2, 0), QPoint(w - w / 2, 0), QPoint(w, h)});
    return QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(w - w / 2, h), QPoint(w / 2, h)});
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

void ArrowWindow::paintEvent(QPaintEvent*)
{
    // The mask cuts the shape: a blended edge would show black without a compositor.
    QPainter(this).fillRect(rect(), fillColor_);
}

} // namespace tolvane
