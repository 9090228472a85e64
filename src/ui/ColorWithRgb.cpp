/*
 * Unpacks 0xRRGGBB into 0–1 channels: 0xFF8000 gives red 1.0, green about 0.502, blue 0.
 */
#include "ui/ColorWithRgb.h"

namespace tolvane {

QColor colorWithRgb(std::uint32_t rgb, qreal alpha)
{
    return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                            float((rgb & 0xFF) / 255.0), float(alpha));
}

} // namespace tolvane
