#include "ui/MessageBoxAlerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

namespace tolvane {

void MessageBoxAlerts::showWarning(const std::string& message, const std::string& informative)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tolvane"), QString::fromStdString(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Names in the texts are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    const QString details = QString::fromStdString(informative);
    box.setInformativeText(details);
    // The box guesses the informative text's format on its own.
    for (auto* label : box.findChildren<QLabel*>()) {
        if (label->text() == details)
            label->setTextFormat(Qt::PlainText);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace tolvane
