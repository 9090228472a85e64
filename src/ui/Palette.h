#pragma once

#include <QColor>

namespace tolvane {

// The interface's colours and its hairline; each colour is made once and shared.
class Palette {
public:
    static const QColor& background();
    static const QColor& hoverBackground();
    static const QColor& windowBackground();
    static const QColor& accent();
    static const QColor& rowHighlight();
    static const QColor& primaryText();
    static const QColor& secondaryText();
    static const QColor& disabledOverlay();

    // Thickness of a hovered area's top bar, and the gap between neighbouring areas.
    static constexpr int hairline = 1;
};

} // namespace tolvane
