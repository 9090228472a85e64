#pragma once

#include <QString>
#include <QWidget>

class QPainter;

namespace tolvane {

// What marks the control that has the keyboard focus, and the tooltips and
// accessible names that every control carries.
class FocusRing {
public:
    static constexpr int kWidth = 2;

    // Draws the ring just inside `rect`.
    static void paint(QPainter& painter, const QRect& rect);

    // Gives `target` a ring laid over it and its children, shown while it
    // has a focus that the keyboard gave it (Tab, Shift+Tab, the arrows), as
    // a pointer user needs none. Clicks go through it.
    static void attach(QWidget* target);
    // Whether `target`'s ring shows now.
    static bool isShown(const QWidget* target);

    // The tooltip and the accessible name at once, for controls without a caption.
    static void describe(QWidget* widget, const QString& text);
};

} // namespace tolvane
