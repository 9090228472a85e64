#pragma once

#include "probe/LibraryHolder.h"

#include <QLocale>
#include <QString>

namespace tolvane {

// Since when a library has been held, as the dialog words it in the current
// locale: the time of day when that is today, else the date.
class HeldSinceText {
public:
    static QString text(LibraryHolder::Time since, LibraryHolder::Time now, const QLocale& locale = QLocale());
};

} // namespace tolvane
