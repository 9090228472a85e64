/*
 * Shows a single About message box. It is built on the first call and raised again while it stays
 * open. The box deletes itself when closed, and the QPointer then reads null, so the next `show`
 * builds a fresh one.
 */
#include "ui/AboutPanel.h"

#include "base/Localized.h"
#include "ui/NamedImage.h"

#include <QMessageBox>

namespace tolvane {

namespace {

QPointer<QMessageBox> openPanel;

} // namespace

QMessageBox* AboutPanel::show()
{
    if (!openPanel) {
        openPanel = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(Localized::text("about.title")),
                                    QString::fromStdString(Localized::format(
                                        "about.text", {TOLVANE_VERSION, kLicence, kSupportAddress})),
                                    QMessageBox::Ok);
        openPanel->setObjectName(QStringLiteral("about"));
        openPanel->setAttribute(Qt::WA_DeleteOnClose);
        // Plain text keeps the localized text from being read as rich text; mouse selection lets
        // it be copied.
        openPanel->setTextFormat(Qt::PlainText);
        openPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The icon is fetched at the screen's pixel ratio, then scaled down to 64 by 64 while
        // keeping its aspect ratio.
        openPanel->setIconPixmap(NamedImage::pixmap("AppIcon", openPanel->devicePixelRatioF())
                                     .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    openPanel->show();
    openPanel->raise();
    openPanel->activateWindow();
    return openPanel;
}

QMessageBox* AboutPanel::current()
{
    // Null while no panel is open.
    return openPanel;
}

} // namespace tolvane
