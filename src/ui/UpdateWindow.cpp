/*
 * Shows the result of an update check in a single message box at a time. present closes any
 * earlier box, builds a new one that deletes itself on close, and remembers it in a QPointer that
 * clears when it goes. Each report then adds its buttons or icon and shows the box.
 */
#include "ui/UpdateWindow.h"

#include "base/Localized.h"
#include "platform/Workspace.h"

#include <QMessageBox>
#include <QPushButton>

namespace tolvane {

QMessageBox* UpdateWindow::present(const std::string& text, const std::string& informative)
{
    // A new answer replaces the window of an earlier check.
    if (window_)
        window_->close();
    window_ = new QMessageBox(QMessageBox::Information, QString::fromStdString(Localized::text("update.title")),
                              QString::fromStdString(text), QMessageBox::Ok);
    window_->setObjectName(QStringLiteral("update"));
    window_->setInformativeText(QString::fromStdString(informative));
    window_->setAttribute(Qt::WA_DeleteOnClose);
    return window_;
}

void UpdateWindow::updateAvailable(const std::string& version, const std::string& page)
{
    auto* window = present(Localized::format("update.available", {version}), Localized::text("update.availableTip"));
    auto* openPage = window->addButton(QString::fromStdString(Localized::text("update.openPage")),
                                       QMessageBox::AcceptRole);
    window->setDefaultButton(openPage);
    // page is captured by value, and the box as context ends the connection when the box is
    // deleted.
    QObject::connect(openPage, &QPushButton::clicked, window, [page] { Workspace::shared()->openWebPage(page); });
    window->show();
}

void UpdateWindow::upToDate(const std::string& version)
{
    // An up-to-date answer has no informative text.
    present(Localized::format("update.upToDate", {version}), {})->show();
}

void UpdateWindow::checkFailed()
{
    auto* window = present(Localized::text("update.failed"), Localized::text("update.failedTip"));
    // Replaces the Information icon set in present.
    window->setIcon(QMessageBox::Warning);
    window->show();
}

} // namespace tolvane
