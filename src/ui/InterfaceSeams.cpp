/*
 * Registers the interface's implementations with the logic's shared hooks. These are the alert
 * presenter, a reader that asks the keyboard whether Alt is held, and the two factories that build
 * a library dialog or a waiting window for a document.
 */
#include "ui/InterfaceSeams.h"

#include "library/LibraryWindowFactory.h"
#include "platform/ModifierKeys.h"
#include "ui/LibraryWindowController.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/WaitingWindowController.h"

#include <QGuiApplication>

namespace tolvane {

void InterfaceSeams::install()
{
    Alerts::setShared(std::make_shared<MessageBoxAlerts>());
    // Queried at call time rather than tracked from key events, so the answer is current even when
    // no window of this application has focus.
    ModifierKeys::installReader([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); });
    LibraryWindowFactory::install(
        [](const std::shared_ptr<LibraryDocument>& document) { return LibraryWindowController::makeDialog(document); });
    LibraryWindowFactory::installWaiting(
        [](const std::shared_ptr<LibraryDocument>& document) { return WaitingWindowController::makeWindow(document); });
}

} // namespace tolvane
