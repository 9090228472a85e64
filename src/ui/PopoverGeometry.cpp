#include "ui/PopoverGeometry.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

using D = PopoverGeometry::Dimensions;

// The lower bound wins when the range is empty (a window larger than the area).
double clampInto(double value, double low, double high)
{
    // Example: a window 300 wide in an area from 0 to 200 gives high = -100; min(value, -100) is
    // at most -100, and max(0, ·) returns 0, so the window's left edge stays on screen.
    return std::max(low, std::min(value, high));
}

} // namespace

QRectF PopoverGeometry::anchorForPointer(QPointF pointer, const QRectF& available)
{
    // With no area there is no panel edge to stretch to, so the click point alone is the anchor.
    if (available.isEmpty())
        return QRectF(pointer, QSizeF(0, 0));
    // The tests run left, right, top, bottom, so a pointer beyond a corner is stretched only
    // sideways. Example: pointer (-20, 500) with the area's left at 0 gives a flat rectangle from
    // x -20 to 0, which sideFor then reads as Side::Right.
    const double x = pointer.x(), y = pointer.y();
    if (x < available.left())
        return QRectF(QPointF(x, y), QPointF(available.left(), y));
    if (x > available.right())
        return QRectF(QPointF(available.right(), y), QPointF(x, y));
    if (y < available.top())
        return QRectF(QPointF(x, y), QPointF(x, available.top()));
    if (y > available.bottom())
        return QRectF(QPointF(x, available.bottom()), QPointF(x, y));
    // A click inside the area becomes a zero-size rectangle, and sideFor chooses Above or Below
    // from its height alone.
    return QRectF(pointer, QSizeF(0, 0));
}

PopoverGeometry::Side PopoverGeometry::sideFor(const QRectF& anchor, const QRectF& available)
{
    if (available.isEmpty())
        return Side::Below;
    // A vertical panel lies wholly beside the area it leaves free.
    if (anchor.right() <= available.left() && anchor.left() < available.left())
        return Side::Right;
    // The second test keeps a zero-width anchor that lies exactly on the right edge out of this
    // case, so it falls through to Above or Below.
    if (anchor.left() >= available.right() && anchor.right() > available.right())
        return Side::Left;
    // An anchor exactly at the area's vertical centre goes Below.
    return anchor.center().y() > available.center().y() ? Side::Above : Side::Below;
}

PopoverGeometry::Placement PopoverGeometry::attachedPlacement(const QRectF& anchor, QSizeF size,
                                                              const QRectF& available)
{
    const Side side = sideFor(anchor, available);
    // 15 - 1 = 14: the distance between the anchor's edge and the frame's facing edge.
    const double gap = D::arrowHeight - D::lift;
    QRectF frame(QPointF(), size);
    switch (side) {
    case Side::Below:
        // Centred on the icon: an icon centred at x 500 and a width of 300 give a left edge of
        // 350.
        frame.moveTopLeft({anchor.center().x() - size.width() / 2, anchor.bottom() + gap});
        break;
    case Side::Above:
        frame.moveTopLeft({anchor.center().x() - size.width() / 2, anchor.top() - gap - size.height()});
        break;
    case Side::Right:
        frame.moveTopLeft({anchor.right() + gap, anchor.center().y() - size.height() / 2});
        break;
    case Side::Left:
        frame.moveTopLeft({anchor.left() - gap - size.width(), anchor.center().y() - size.height() / 2});
        break;
    }
    // Clamping may move the frame off centre. The arrow is computed afterwards from the moved
    // frame, so it still points at the icon.
    if (!available.isEmpty()) {
        frame.moveLeft(clampInto(frame.left(), available.left(), available.right() - size.width()));
        frame.moveTop(clampInto(frame.top(), available.top(), available.bottom() - size.height()));
    }
    return {frame, arrowRect(frame, anchor, side), side};
}

QRectF PopoverGeometry::arrowRect(const QRectF& frame, const QRectF& anchor, Side side)
{
    if (isBeside(side)) {
        // The arrow slides along the facing edge but never past its ends. Example: icon centre y
        // 100 and frame top 200 give max(200, min(87.5, bottom - 25)) = 200.
        const double y = clampInto(anchor.center().y() - D::arrowWidth / 2, frame.top(),
                                   frame.bottom() - D::arrowWidth);
        // On the right of the icon the arrow lies left of the frame: x = left - 15 + 3, so it
        // reaches 3 into the frame. On the left it starts 3 inside the frame's right edge.
        const double x = side == Side::Right ? frame.left() - D::arrowHeight + D::arrowOverlap
                                             : frame.right() - D::arrowOverlap;
        return QRectF(x, y, D::arrowHeight, D::arrowWidth);
    }
    const double x = clampInto(anchor.center().x() - D::arrowWidth / 2, frame.left(),
                               frame.right() - D::arrowWidth);
    const double y = side == Side::Below ? frame.top() - D::arrowHeight + D::arrowOverlap
                                         : frame.bottom() - D::arrowOverlap;
    return QRectF(x, y, D::arrowWidth, D::arrowHeight);
}

QRectF PopoverGeometry::centredIn(const QRectF& area, QSizeF size)
{
    QRectF frame(QPointF(), size);
    frame.moveCenter(area.center());
    // With an empty area the frame is only centred on it, not clamped.
    if (!area.isEmpty()) {
        frame.moveLeft(clampInto(frame.left(), area.left(), area.right() - size.width()));
        frame.moveTop(clampInto(frame.top(), area.top(), area.bottom() - size.height()));
    }
    return frame;
}

bool PopoverGeometry::isInAttachZone(const QRectF& frame, const Placement& attached)
{
    // Measured, as for an unclamped window, from where the window's edge would
    // be without the lift; across the panel for a window beside it.
    double across = 0, along = 0;
    switch (attached.side) {
    case Side::Below:
        // Example: attached top 100 and dragged top 115 give 115 - 101 = 14, within 1.5 × 15 =
        // 22.5.
        across = frame.top() - (attached.frame.top() + D::lift);
        break;
    case Side::Above:
        across = frame.bottom() - (attached.frame.bottom() - D::lift);
        break;
    case Side::Right:
        across = frame.left() - (attached.frame.left() + D::lift);
        break;
    case Side::Left:
        across = frame.right() - (attached.frame.right() - D::lift);
        break;
    }
    // Along the panel the test compares centres, so a window beside the icon is measured in y and
    // one below or above it in x.
    along = isBeside(attached.side) ? frame.center().y() - attached.frame.center().y()
                                    : frame.center().x() - attached.frame.center().x();
    // Both bounds are inclusive, and both must hold.
    return std::abs(across) <= D::attachZoneVertical && std::abs(along) <= D::attachZoneHorizontal;
}

} // namespace tolvane
