#include "ui/FileDialogOpenPanel.h"

#include "base/Localized.h"
#include "platform/Defaults.h"
#include "platform/XdgDirectories.h"
#include "settings/LaunchServicesWrapper.h"
#include "ui/NamedImage.h"

#include <QFileDialog>
#include <QFileIconProvider>

namespace tolvane {

namespace {

bool isLibrary(const QString& path)
{
    return path.endsWith(QStringLiteral(".") + QString::fromLatin1(LaunchServicesWrapper::kLibraryExtension.data(),
                                                                    qsizetype(LaunchServicesWrapper::kLibraryExtension.size())),
                         Qt::CaseInsensitive);
}

// Libraries look like documents, not like folders to enter.
class LibraryIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir() && isLibrary(info.fileName()))
            return NamedImage::icon(FileDialogOpenPanel::kLibraryImage);
        return QFileIconProvider::icon(info);
    }
};

} // namespace

std::filesystem::path FileDialogOpenPanel::startFolder()
{
    // Not looked at here: it may lie on a share that does not answer, and the panel copes with a folder that has gone.
    if (auto defaults = Defaults::shared()) {
        if (auto last = defaults->stringForKey(kLastFolderKey); last && !last->empty())
            return *last;
    }
    return XdgDirectories::videos();
}

std::vector<std::filesystem::path> FileDialogOpenPanel::chooseLibraries()
{
    // A library is a folder, so the dialog chooses folders; entering a library
    // (a double-click) chooses it instead of showing its insides.
    QFileDialog dialog(nullptr, QString::fromStdString(Localized::text("openPanel.title")));
    dialog.setObjectName(QStringLiteral("openPanel"));
    dialog.setDirectory(QString::fromStdString(startFolder().string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setNameFilter(QString::fromStdString(Localized::text("desktop.libraryType")) + QStringLiteral(" (*.fcpbundle)"));
    LibraryIconProvider icons;
    dialog.setIconProvider(&icons);
    std::vector<std::filesystem::path> chosen;
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&](const QString& folder) {
        if (!isLibrary(folder) || !chosen.empty())
            return;
        chosen.emplace_back(QFile::encodeName(folder).toStdString());
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (chosen.empty()) {
        for (const QString& file : dialog.selectedFiles())
            chosen.emplace_back(QFile::encodeName(file).toStdString());
    }
    if (auto defaults = Defaults::shared(); defaults && !chosen.empty())
        defaults->setObject(chosen.front().parent_path().string(), kLastFolderKey);
    return chosen;
}

} // namespace tolvane
