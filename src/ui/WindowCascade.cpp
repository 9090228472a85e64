/*
 * Computes the top left for a new window and the point the next one should start from.
 */
#include "ui/WindowCascade.h"

namespace tolvane {

WindowCascade::Placement WindowCascade::place(const QRect& frame, std::optional<QPoint> from, const QRect& screen)
{
    QRect placed = frame;
    if (!from) {
        placed.moveCenter(screen.center());
    } else {
        placed.moveTopLeft(*from);
        if (!screen.contains(placed))
            placed.moveTopLeft(screen.topLeft());
    }
    // The next window starts kStep pixels right and down of this one's top left.
    return {placed.topLeft(), placed.topLeft() + QPoint(kStep, kStep)};
}

} // namespace tolvane
