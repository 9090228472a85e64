#include "ui/HeldSinceText.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tolvane {

namespace {

QDateTime local(LibraryHolder::Time time)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count());
}

} // namespace

QString HeldSinceText::text(LibraryHolder::Time since, LibraryHolder::Time now, const QLocale& locale)
{
    const QDateTime held = local(since);
    if (held.date() == local(now).date()) {
        // Some short forms (the C locale's among them) carry seconds, which
        // say nothing useful about when a library was taken.
        QString format = locale.timeFormat(QLocale::ShortFormat);
        format.remove(QRegularExpression(QStringLiteral("[:.]s+")));
        return locale.toString(held.time(), format);
    }
    return locale.toString(held.date(), QLocale::ShortFormat);
}

} // namespace tolvane
