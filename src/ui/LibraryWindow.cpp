#include "ui/LibraryWindow.h"

#include "ui/BackgroundColor.h"
#include "ui/Palette.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tolvane {

LibraryWindow::LibraryWindow(QWidget* content)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // An ordinary window rather than a dialog, so that task bars list it under its library's name.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the smallest size its content allows, and keeps it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
    applyKeyState();
}

void LibraryWindow::sizeToContent()
{
    ensurePolished();
    layout()->activate();
    adjustSize();
}

void LibraryWindow::dismiss()
{
    onClose_ = nullptr;
    onEscape_ = nullptr;
    hide();
    deleteLater();
}

void LibraryWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (onClose_)
        onClose_();
}

void LibraryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape_) {
        event->accept();
        onEscape_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LibraryWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        applyKeyState();
    QWidget::changeEvent(event);
}

void LibraryWindow::applyKeyState()
{
    setBackgroundColor(this, isActiveWindow() ? Palette::windowBackground() : Palette::background());
}

} // namespace tolvane
