#include "ui/MenuWindow.h"

#include "base/Localized.h"
#include "ui/ImageButton.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

MenuWindow::MenuWindow(StatusItem* statusItem)
    : DetachableWindow(statusItem), toolbar_(new QWidget(this)), closeButton_(new QToolButton(toolbar_))
{
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setFixedHeight(kToolbarHeight);

    closeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setToolTip(QString::fromStdString(Localized::text("window.close")));
    connect(closeButton_, &QToolButton::clicked, this, [this] { closeDetachableWindow(); });

    auto* buttons = new QWidget(toolbar_);
    buttons->setFixedSize(2 * kButtonWidth, kButtonHeight);
    QWidget* open = openButton_.toolbarButton();
    open->setParent(buttons);
    open->setGeometry(0, 0, kButtonWidth, kButtonHeight);
    QWidget* options = optionsMenu_.toolbarButton();
    options->setParent(buttons);
    options->setGeometry(kButtonWidth, 0, kButtonWidth, kButtonHeight);
    optionsMenu_.closePopupIfAttached = [this] { closeIfAttached(); };
    optionsMenu_.showRecentLibraries = [this] { showDetachableWindow(); };

    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(closeButton_);
    row->addStretch(1);
    row->addWidget(buttons);
    windowLayout()->addWidget(toolbar_);
    setControlsHidden(true);
}

MenuWindow::~MenuWindow() = default;

void MenuWindow::setControlsHidden(bool hidden)
{
    DetachableWindow::setControlsHidden(hidden);
    // Keeps its place when hidden, so the toolbar does not shift.
    QSizePolicy policy = closeButton_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    closeButton_->setSizePolicy(policy);
    closeButton_->setVisible(!hidden);
}

} // namespace tolvane
