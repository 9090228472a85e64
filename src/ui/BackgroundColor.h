#pragma once

#include <QColor>

#include <optional>

class QWidget;

namespace tolvane {

// A background colour for any widget, filled behind its children. None when
// it was never given one or was given none.
std::optional<QColor> backgroundColor(const QWidget* widget);
void setBackgroundColor(QWidget* widget, std::optional<QColor> color);

} // namespace tolvane
