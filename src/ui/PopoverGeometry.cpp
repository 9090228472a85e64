#include "ui/PopoverGeometry.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

using D = PopoverGeometry::Dimensions;

// The lower bound wins when the range is empty (a window larger than the area).
double clampInto(double value, double low, double high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QRectF PopoverGeometry::anchorForPointer(QPointF pointer, const QRectF& available)
{
    if (available.isEmpty())
        return QRectF(pointer, QSizeF(0, 0));
    if (pointer.y() < available.top())
        return QRectF(QPointF(pointer.x(), pointer.y()), QPointF(pointer.x(), available.top()));
    if (pointer.y() > available.bottom())
        return QRectF(QPointF(pointer.x(), available.bottom()), QPointF(pointer.x(), pointer.y()));
    return QRectF(pointer, QSizeF(0, 0));
}

PopoverGeometry::Side PopoverGeometry::sideFor(const QRectF& anchor, const QRectF& available)
{
    if (available.isEmpty())
        return Side::Below;
    return anchor.center().y() > available.center().y() ? Side::Above : Side::Below;
}

PopoverGeometry::Placement PopoverGeometry::attachedPlacement(const QRectF& anchor, QSizeF size,
                                                              const QRectF& available)
{
    const Side side = sideFor(anchor, available);
    const double gap = D::arrowHeight - D::lift;
    QRectF frame(anchor.center().x() - size.width() / 2,
                 side == Side::Below ? anchor.bottom() + gap : anchor.top() - gap - size.height(),
                 size.width(), size.height());
    if (!available.isEmpty()) {
        frame.moveLeft(clampInto(frame.left(), available.left(), available.right() - size.width()));
        frame.moveTop(clampInto(frame.top(), available.top(), available.bottom() - size.height()));
    }
    return {frame, arrowRect(frame, anchor, side), side};
}

QRectF PopoverGeometry::arrowRect(const QRectF& frame, const QRectF& anchor, Side side)
{
    const double x = clampInto(anchor.center().x() - D::arrowWidth / 2, frame.left(),
                               frame.right() - D::arrowWidth);
    const double y = side == Side::Below ? frame.top() - D::arrowHeight + D::arrowOverlap
                                         : frame.bottom() - D::arrowOverlap;
    return QRectF(x, y, D::arrowWidth, D::arrowHeight);
}

bool PopoverGeometry::isInAttachZone(const QRectF& frame, const Placement& attached)
{
    // Measured, as for an unclamped window, from where the window's edge would
    // be without the lift.
    const double vertical = attached.side == Side::Below
                                ? frame.top() - (attached.frame.top() + D::lift)
                                : frame.bottom() - (attached.frame.bottom() - D::lift);
    return std::abs(vertical) <= D::attachZoneVertical
           && std::abs(frame.center().x() - attached.frame.center().x()) <= D::attachZoneHorizontal;
}

} // namespace tolvane
