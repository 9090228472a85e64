#include "app/TerminalWidth.h"

#include <QList>
#include <QString>

namespace tolvane {

std::size_t TerminalWidth::columns(std::string_view text)
{
    std::size_t columns = 0;
    for (const auto c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4()) {
        // Hangul, CJK, kana and the full-width forms.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
                          || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
                          || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        columns += wide ? 2 : 1;
    }
    return columns;
}

} // namespace tolvane
