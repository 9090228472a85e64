#include "ui/ArrowWindow.h"

#include "ui/PopoverGeometry.h"
#include "ui/ScreenCompositing.h"
#include "ui/X11WindowHints.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvane {

namespace {

using D = PopoverGeometry::Dimensions;

} // namespace

ArrowWindow::ArrowWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("arrow"));
    setFixedSize(int(D::arrowWidth), int(D::arrowHeight));
    applyShape();
}

void ArrowWindow::setFillColor(const QColor& color)
{
    fillColor_ = color;
    update();
}

void ArrowWindow::setLowerEdgeColor(const QColor& color)
{
    lowerEdgeColor_ = color;
    update();
}

QColor ArrowWindow::shownColor(Side side, const QColor& upper, const QColor& lower)
{
    return side == Side::Below || !lower.isValid() ? upper : lower;
}

void ArrowWindow::setSide(Side side)
{
    if (side_ == side)
        return;
    side_ = side;
    // Beside the icon the arrow lies on its side.
    if (PopoverGeometry::isBeside(side))
        setFixedSize(int(D::arrowHeight), int(D::arrowWidth));
    else
        setFixedSize(int(D::arrowWidth), int(D::arrowHeight));
    applyShape();
    update();
}

QPolygonF ArrowWindow::outline(QSizeF size, Side side)
{
    // The tip on the far edge; the base runs along the strip that overlaps the window.
    const qreal w = size.width();
    const qreal h = size.height();
    switch (side) {
    case Side::Below:
        return QPolygonF({QPointF(0, h), QPointF(w / 2, 0), QPointF(w, h)});
    case Side::Above:
        return QPolygonF({QPointF(0, 0), QPointF(w, 0), QPointF(w / 2, h)});
    case Side::Right:
        return QPolygonF({QPointF(w, 0), QPointF(0, h / 2), QPointF(w, h)});
    case Side::Left:
        return QPolygonF({QPointF(0, 0), QPointF(w, h / 2), QPointF(0, h)});
    }
    return {};
}

QPolygon ArrowWindow::outline() const
{
    return outline(QSizeF(size()), side_).toPolygon();
}

QImage ArrowWindow::image(QSize size, qreal scale, Side side, const QColor& color)
{
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(outline(QSizeF(size), side));
    return image;
}

void ArrowWindow::applyShape()
{
    blended_ = ScreenCompositing::isActive();
    if (blended_) {
        // The compositor blends the edges; a cut would clip them.
        clearMask();
        return;
    }
    // Without one, only whole pixels show: those the arrow mostly covers.
    setMask(QRegion(outline()));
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
    // A compositor may have come or gone since the last show.
    applyShape();
    // A part of the popover, not a window of its own in a taskbar or pager.
    X11WindowHints::skipTaskbarAndPager(this);
    QWidget::showEvent(event);
}

void ArrowWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!blended_) {
        painter.fillRect(rect(), shownColor());
        return;
    }
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(rect(), image(size(), devicePixelRatioF(), side_, shownColor()));
}

} // namespace tolvane
