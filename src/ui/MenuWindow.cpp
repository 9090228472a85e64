/*
 * Builds the popover's chrome: a fixed-height toolbar with close and minimise buttons on the left
 * and the open and options buttons grouped on the right, plus a size grip in the lower right
 * corner. setControlsHidden shows or hides the left buttons and the grip together, and both it and
 * resizeEvent put the grip back in the corner.
 */
#include "ui/MenuWindow.h"

#include "base/Localized.h"
#include "ui/ArrowWindow.h"
#include "ui/FocusRing.h"
#include "ui/ImageButton.h"
#include "ui/MenuViewController.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

// Members are built in declaration order, and toolbar_ is declared before the buttons, so it
// already exists when they are parented to it.
MenuWindow::MenuWindow(StatusItem* statusItem)
    : DetachableWindow(statusItem),
      toolbar_(new QWidget(this)),
      closeButton_(new QToolButton(toolbar_)),
      minimizeButton_(new QToolButton(toolbar_)),
      sizeGrip_(new QSizeGrip(this))
{
    // The list's greatest size bounds the window's, whoever resizes it; its
    // least size comes through the layout.
    setMaximumSize(MenuViewController::kMaximumSize.width(), kToolbarHeight + MenuViewController::kMaximumSize.height());
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setFixedHeight(kToolbarHeight);
    // A downward arrow touches the content's edge, not the toolbar's.
    arrowWindow()->setLowerEdgeColor(Palette::background());

    // TabFocus lets the keyboard reach these buttons while a mouse click leaves focus where it
    // was.
    auto titleButton = [](QToolButton* button, QStyle::StandardPixmap icon, const char* key) {
        button->setIcon(button->style()->standardIcon(icon));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        FocusRing::describe(button, QString::fromStdString(Localized::text(key)));
    };
    titleButton(closeButton_, QStyle::SP_TitleBarCloseButton, "window.close");
    titleButton(minimizeButton_, QStyle::SP_TitleBarMinButton, "window.minimize");
    connect(closeButton_, &QToolButton::clicked, this, [this] { closeDetachableWindow(); });
    connect(minimizeButton_, &QToolButton::clicked, this, [this] { showMinimized(); });

    auto* buttons = new QWidget(toolbar_);
    // Two side-by-side slots of 38 × 30: open at x 0, options at x 38, 76 pixels wide in all.
    buttons->setFixedSize(2 * kButtonWidth, kButtonHeight);
    QWidget* open = openButton_.toolbarButton();
    // Once parented here, Qt owns the button, and OpenButton's destructor no longer deletes it.
    open->setParent(buttons);
    open->setGeometry(0, 0, kButtonWidth, kButtonHeight);
    QWidget* options = optionsMenu_.toolbarButton();
    options->setParent(buttons);
    options->setGeometry(kButtonWidth, 0, kButtonWidth, kButtonHeight);
    optionsMenu_.closePopupIfAttached = [this] { closeIfAttached(); };
    FocusRing::describe(open, QString::fromStdString(Localized::text("toolbar.open")));
    FocusRing::describe(options, QString::fromStdString(Localized::text("toolbar.options")));
    optionsMenu_.showRecentLibraries = [this] { showDetachableWindow(); };

    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(closeButton_);
    row->addWidget(minimizeButton_);
    // The stretch pushes the button group to the toolbar's right end.
    row->addStretch(1);
    row->addWidget(buttons);
    windowLayout()->addWidget(toolbar_);
    // Starts with the close, minimise and grip controls hidden.
    setControlsHidden(true);
}

MenuWindow::~MenuWindow() = default;

void MenuWindow::setControlsHidden(bool hidden)
{
    DetachableWindow::setControlsHidden(hidden);
    // Keeps its place when hidden, so the toolbar does not shift.
    for (QToolButton* button : {closeButton_, minimizeButton_}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        button->setVisible(!hidden);
    }
    // Only a window standing free is resized by hand.
    sizeGrip_->setVisible(!hidden);
    placeSizeGrip();
}

void MenuWindow::placeSizeGrip()
{
    // Sized to its hint first so the corner position uses its real width and height; raised so
    // widgets added later do not cover it.
    sizeGrip_->adjustSize();
    sizeGrip_->move(width() - sizeGrip_->width(), height() - sizeGrip_->height());
    sizeGrip_->raise();
}

void MenuWindow::resizeEvent(QResizeEvent* event)
{
    DetachableWindow::resizeEvent(event);
    placeSizeGrip();
}

void MenuWindow::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape on an attached window is handled here; a detached window, or Escape with
    // a modifier, goes on to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !isDetached()) {
        closeIfAttached();
        event->accept();
        return;
    }
    DetachableWindow::keyPressEvent(event);
}

} // namespace tolvane
