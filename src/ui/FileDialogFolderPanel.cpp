/*
 * Shows a non-native dialog that lists folders only, without blocking, and reports through the
 * completion once it finishes: a path when exactly one folder was accepted, and nothing otherwise.
 * The dialog deletes itself when it closes.
 */
#include "ui/FileDialogFolderPanel.h"

#include <QFileDialog>

namespace tolvane {

void FileDialogFolderPanel::chooseFolder(const std::string& title, Completion completion)
{
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setSizeGripEnabled(true);
    // The lambda keeps its own copy of the completion, because the parameter is gone once
    // chooseFolder returns.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && chosen.size() == 1)
            completion(std::filesystem::path(QFile::encodeName(chosen.front()).toStdString()));
        else
            completion(std::nullopt);
    });
    dialog->show();
}

} // namespace tolvane
