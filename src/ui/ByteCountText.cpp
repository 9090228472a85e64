/*
 * Formats byte counts with QLocale, clamping first because its formatter takes a signed 64-bit
 * count.
 */
#include "ui/ByteCountText.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace tolvane {

QString byteCountText(std::uint64_t bytes)
{
    const auto clamped = qint64(std::min<std::uint64_t>(bytes, std::numeric_limits<qint64>::max()));
    return QLocale().formattedDataSize(clamped, 1, QLocale::DataSizeSIFormat);
}

} // namespace tolvane
