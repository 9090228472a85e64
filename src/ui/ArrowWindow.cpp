#include "ui/ArrowWindow.h"

#include "ui/PopoverGeometry.h"
#include "ui/ScreenCompositing.h"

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

QColor ArrowWindow::shownColor(bool pointsUp, const QColor& upper, const QColor& lower)
{
    return pointsUp || !lower.isValid() ? upper : lower;
}

void ArrowWindow::setPointsUp(bool pointsUp)
{
    if (pointsUp_ == pointsUp)
        return;
    pointsUp_ = pointsUp;
    applyShape();
    update();
}

QPolygonF ArrowWindow::outline(QSizeF size, bool pointsUp)
{
    // The tip on the far edge; the base runs along the strip that overlaps the window.
    const qreal w = size.width();
    const qreal h = size.height();
    if (pointsUp)
        return QPolygonF({QPointF(0, h), QPointF(w / 2, 0), QPointF(w, h)});
    return QPolygonF({QPointF(0, 0), QPointF(w, 0), QPointF(w / 2, h)});
}

QPolygon ArrowWindow::outline() const
{
    return outline(QSizeF(size()), pointsUp_).toPolygon();
}

QImage ArrowWindow::image(QSize size, qreal scale, bool pointsUp, const QColor& color)
{
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(outline(QSizeF(size), pointsUp));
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
    painter.drawImage(rect(), image(size(), devicePixelRatioF(), pointsUp_, shownColor()));
}

} // namespace tolvane
