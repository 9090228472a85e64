/*
 * Builds a dark look on top of Qt's Fusion style. standardPalette maps the Palette colours onto
 * Qt's palette roles. drawPrimitive replaces only the check box indicator and passes every other
 * element to Fusion. apply installs a new instance as the application style and then sets its
 * palette application-wide, so every widget gets both the drawing and the colours.
 */
#include "ui/DarkFusionStyle.h"

#include "ui/Palette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace tolvane {

// The Fusion instance from the style factory becomes the proxied base style, which QProxyStyle
// takes ownership of.
DarkFusionStyle::DarkFusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette DarkFusionStyle::standardPalette() const
{
    QPalette palette;
    // darker(140) divides the brightness by 1.4, so disabled text is dimmer than secondary text.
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
    // The setColor calls above cover every colour group; here only the Disabled group of the three
    // text roles is overridden.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

// Fusion outlines a check box in a shade of the window colour, which vanishes
// on our dark backgrounds, and draws a ticked box as a bare mark: every box is
// drawn here instead, outlined while off and filled with the accent while on,
// in the welcome and the options menu alike.
void DarkFusionStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool on = option->state & State_On;
    const bool partly = option->state & State_NoChange;
    const bool enabled = option->state & State_Enabled;
    // The box is square with a pixel spare on each side and centred in the option rect: a 16×20
    // rect gives a 14-point box at x+1, y+3.
    const qreal side = std::min(option->rect.width(), option->rect.height()) - 2;
    const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0,
                     option->rect.y() + (option->rect.height() - side) / 2.0, side, side);
    // Ticked and partly ticked boxes are filled and outlined with the accent; unticked ones are
    // the base background outlined in secondary text.
    QColor fill = (on || partly) ? Palette::accent() : Palette::background();
    QColor border = (on || partly) ? Palette::accent() : Palette::secondaryText();
    // A disabled box keeps its colours but darkens both by half again (darker(150)).
    if (!enabled) {
        fill = fill.darker(150);
        border = border.darker(150);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    // Inset by half a pixel so the one-pixel pen falls on whole pixels inside the box.
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    // The mark is white while enabled and secondary text while disabled; round caps and joins
    // soften its ends.
    painter->setPen(QPen(enabled ? QColor(Qt::white) : Palette::secondaryText(), 1.6, Qt::SolidLine, Qt::RoundCap,
                         Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // The tick's points are fractions of the side, so the mark scales with the box: on a 14-point
    // box it starts 3.36 right and 7.28 down from the corner.
    if (on) {
        QPainterPath mark;
        mark.moveTo(box.x() + side * 0.24, box.y() + side * 0.52);
        mark.lineTo(box.x() + side * 0.43, box.y() + side * 0.70);
        mark.lineTo(box.x() + side * 0.76, box.y() + side * 0.32);
        painter->drawPath(mark);
    } else if (partly) {
        painter->drawLine(QPointF(box.x() + side * 0.28, box.center().y()), QPointF(box.right() - side * 0.28, box.center().y()));
    }
    painter->restore();
}

void DarkFusionStyle::apply()
{
    // The style is not deleted here, because QApplication::setStyle takes ownership of it.
    auto* style = new DarkFusionStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}

} // namespace tolvane
