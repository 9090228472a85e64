#pragma once

#include <QColor>

#include <cstdint>

namespace tolvane {

// A colour from a packed 0xRRGGBB value and an alpha between 0 and 1.
QColor colorWithRgb(std::uint32_t rgb, qreal alpha = 1.0);

} // namespace tolvane
