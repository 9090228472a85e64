#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tolvane {

// Where the popover and its arrow go, computed from the tray icon's rectangle
// and the available area of its screen, in Qt's screen coordinates (y grows
// downwards). No widgets: the window only applies what these functions answer.
class PopoverGeometry {
public:
    struct Dimensions {
        static constexpr double arrowWidth = 25;
        static constexpr double arrowHeight = 15;
        // How far the arrow window reaches over the window's edge.
        static constexpr double arrowOverlap = 3;
        // The attached window sits this much closer to the icon than a full arrow height.
        static constexpr double lift = 1;
        static constexpr double attachZoneVertical = 1.5 * arrowHeight;
        static constexpr double attachZoneHorizontal = 80;
    };

    // Where the window hangs from the icon: below it for a panel at the top,
    // above it for one at the bottom, beside it for a panel on the left or right.
    enum class Side { Below, Above, Right, Left };

    static bool isBeside(Side side) { return side == Side::Right || side == Side::Left; }

    struct Placement {
        QRectF frame;
        QRectF arrow;
        Side side = Side::Below;
    };

    // What stands in for the icon when the tray reports no geometry: the
    // point of the click, stretched to the edge of the available area when
    // it is on a panel outside it, so the window opens beside the panel.
    static QRectF anchorForPointer(QPointF pointer, const QRectF& available);

    // Beside an icon that lies left or right of the available area (a
    // vertical panel); else below unless it lies in the lower half of the screen.
    static Side sideFor(const QRectF& anchor, const QRectF& available);

    // The attached window of `size`, centred on the icon, kept inside
    // `available` (ignored when empty), with the arrow pointing at the icon.
    static Placement attachedPlacement(const QRectF& anchor, QSizeF size, const QRectF& available);

    // The arrow window for a window at `frame`: over the edge that faces the
    // icon, centred on the icon as far as that edge allows. Beside the icon it
    // lies on its side: arrowHeight wide, arrowWidth high.
    static QRectF arrowRect(const QRectF& frame, const QRectF& anchor, Side side);

    // A window of `size` in the middle of `area`, for a popover with no
    // anchor at all.
    static QRectF centredIn(const QRectF& area, QSizeF size);

    // Whether a window at `frame` is close enough to its attached place to
    // snap back there.
    static bool isInAttachZone(const QRectF& frame, const Placement& attached);
};

} // namespace tolvane
