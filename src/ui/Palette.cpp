/*
 * Each colour is built on its first call and kept in a function-local static, so every caller gets
 * a reference to the same object for the program's life.
 */
#include "ui/Palette.h"

#include "ui/ColorWithRgb.h"

namespace tolvane {

const QColor& Palette::background()
{
    static const QColor color = colorWithRgb(0x202020);
    return color;
}

const QColor& Palette::hoverBackground()
{
    static const QColor color = colorWithRgb(0x272727);
    return color;
}

const QColor& Palette::windowBackground()
{
    static const QColor color = colorWithRgb(0x373737);
    return color;
}

const QColor& Palette::accent()
{
    static const QColor color = colorWithRgb(0x5B5AEA);
    return color;
}

const QColor& Palette::rowHighlight()
{
    static const QColor color = colorWithRgb(0x363F80);
    return color;
}

const QColor& Palette::primaryText()
{
    static const QColor color = colorWithRgb(0xBFBFBF);
    return color;
}

const QColor& Palette::secondaryText()
{
    static const QColor color = colorWithRgb(0x8C8C8C);
    return color;
}

const QColor& Palette::disabledOverlay()
{
    // Same value as background(), with 0.5 passed as colorWithRgb's second argument.
    static const QColor color = colorWithRgb(0x202020, 0.5);
    return color;
}

} // namespace tolvane
