#include "ui/FileDialogOpenPanel.h"

#include "base/Localized.h"

#include <QFileDialog>

namespace tolvane {

std::vector<std::filesystem::path> FileDialogOpenPanel::chooseLibraries()
{
    // A library is a folder, so the dialog chooses folders.
    QFileDialog dialog(nullptr, QString::fromStdString(Localized::text("openPanel.title")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setNameFilter(QString::fromStdString(Localized::text("desktop.libraryType")) + QStringLiteral(" (*.fcpbundle)"));
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() != QDialog::Accepted)
        return chosen;
    for (const QString& file : dialog.selectedFiles())
        chosen.emplace_back(QFile::encodeName(file).toStdString());
    return chosen;
}

} // namespace tolvane
