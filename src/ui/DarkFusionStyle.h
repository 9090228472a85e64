#pragma once

#include <QPalette>
#include <QProxyStyle>

namespace tolvane {

// Fusion with a dark palette of our own, so the interface looks the same
// whatever the desktop's theme.
class DarkFusionStyle : public QProxyStyle {
public:
    DarkFusionStyle();

    QPalette standardPalette() const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Makes it the style and palette of the running application.
    static void apply();
};

} // namespace tolvane
