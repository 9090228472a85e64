#include "ui/MessageBoxAlerts.h"

#include <QApplication>
#include <QMessageBox>

namespace tolvane {

void MessageBoxAlerts::showWarning(const std::string& message, const std::string& informative)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tolvane"), QString::fromStdString(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Names in the texts are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(informative));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace tolvane
