#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

namespace tolvane {

// Where a new window goes so that successive ones do not cover each other:
// the first centred on the screen, each next one a step below and to the
// right of the one before, starting again at the corner of the screen when
// it would leave it.
class WindowCascade {
public:
    // How far each window sits from the one before: about a title bar.
    static constexpr int kStep = 22;

    struct Placement {
        QPoint topLeft;
        // Where the next window goes.
        QPoint next;
    };

    // `frame` is the window's frame (its size matters); `from` the point the
    // last placement answered, none for the first window; `screen` the
    // screen's available area.
    static Placement place(const QRect& frame, std::optional<QPoint> from, const QRect& screen);
};

} // namespace tolvane
