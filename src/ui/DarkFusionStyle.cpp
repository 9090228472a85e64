#include "ui/DarkFusionStyle.h"

#include "ui/Palette.h"

#include <QApplication>
#include <QStyleFactory>

namespace tolvane {

DarkFusionStyle::DarkFusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette DarkFusionStyle::standardPalette() const
{
    QPalette palette;
    const QColor disabledText = Palette::secondaryText().darker(140);
    palette.setColor(QPalette::Window, Palette::windowBackground());
    palette.setColor(QPalette::WindowText, Palette::primaryText());
    palette.setColor(QPalette::Base, Palette::background());
    palette.setColor(QPalette::AlternateBase, Palette::hoverBackground());
    palette.setColor(QPalette::Text, Palette::primaryText());
    palette.setColor(QPalette::PlaceholderText, Palette::secondaryText());
    palette.setColor(QPalette::Button, Palette::windowBackground());
    palette.setColor(QPalette::ButtonText, Palette::primaryText());
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, Palette::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, Palette::accent().lighter(130));
    palette.setColor(QPalette::ToolTipBase, Palette::background());
    palette.setColor(QPalette::ToolTipText, Palette::primaryText());
    palette.setColor(QPalette::Light, Palette::windowBackground().lighter(150));
    palette.setColor(QPalette::Midlight, Palette::windowBackground().lighter(120));
    palette.setColor(QPalette::Mid, Palette::hoverBackground());
    palette.setColor(QPalette::Dark, Palette::background());
    palette.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

void DarkFusionStyle::apply()
{
    auto* style = new DarkFusionStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}

} // namespace tolvane
