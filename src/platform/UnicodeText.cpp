/*
 * Wraps Qt's UTF-8 decoder and character tables for std::string text. Validity is judged by a
 * stateless decode, repair goes through QString, and capitalization works on code points.
 */
#include "platform/UnicodeText.h"

#include <QChar>
#include <QString>
#include <QStringDecoder>

namespace tolvane {

bool UnicodeText::isValidUtf8(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // The decoded text is discarded; only the decoder's error flag matters.
    return !decoder.hasError();
}

std::string UnicodeText::validUtf8(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    // QString::fromUtf8 substitutes U+FFFD for bad sequences; valid input skips this round trip
    // and comes back byte for byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string UnicodeText::capitalized(std::string_view text)
{
    std::u32string characters = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
    bool wordStart = true;
    for (char32_t& character : characters) {
        // Only white space starts a word: "o'NEIL-smith" becomes "O'neil-smith".
        if (QChar::isSpace(character)) {
            wordStart = true;
            continue;
        }
        character = wordStart ? QChar::toTitleCase(character) : QChar::toLower(character);
        wordStart = false;
    }
    return QString::fromStdU32String(characters).toStdString();
}

} // namespace tolvane
