/*
 * Keeps a widget's background as its palette's Window colour together with the auto-fill flag, and
 * only that flag decides whether any colour is reported.
 */
#include "ui/BackgroundColor.h"

#include <QPalette>
#include <QWidget>

namespace tolvane {

std::optional<QColor> backgroundColor(const QWidget* widget)
{
    if (!widget->autoFillBackground())
        return std::nullopt;
    return widget->palette().color(QPalette::Window);
}

void setBackgroundColor(QWidget* widget, std::optional<QColor> color)
{
    // Clearing only turns filling off and leaves the palette colour as it was.
    if (!color) {
        widget->setAutoFillBackground(false);
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, *color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace tolvane
