// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtTranslations.h"

#include "base/Localized.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tolvane {

bool QtTranslations::install()
{
    const QString language = QString::fromStdString(Localized::language());
    // English needs no catalogue. Without an application instance there is nothing to own the
    // translator or to install it into.
    if (language == QStringLiteral("en") || !QCoreApplication::instance())
        return false;
    // Owned by the application, so the translator lives as long as the application does.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_pt_BR", else "qt_pt": the file names of Qt's own catalogues.
    if (!translator->load(QLocale(language), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Nothing was loaded, so the translator is freed at once.
        delete translator;
        return false;
    }
    // Answers whether Qt accepted the translator.
    return QCoreApplication::installTranslator(translator);
}

} // namespace tolvane
