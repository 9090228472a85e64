/*
 * Lays out the waiting content: a closed library icon beside the title and a detail line, then a
 * right-aligned Cancel button. The Cancel button and the Cancel key sequence both call whatever
 * onCancel_ holds when they fire.
 */
#include "ui/WaitingViewController.h"

#include "base/Localized.h"
#include "probe/LibraryOpenState.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tolvane {

WaitingViewController::WaitingViewController(const std::string& libraryName, QWidget* parent)
    : QWidget(parent)
    , titleTextField_(new Label(QString::fromStdString(Localized::format("waiting.title", {libraryName})), true, false))
    , cancelButton_(new QPushButton(QString::fromStdString(Localized::text("global.cancel"))))
{
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(kStackSpacing);

    auto* row = new QHBoxLayout;
    row->setSpacing(kIconTextSpacing);
    auto* icon = new LibraryIconView(0);
    // Shown closed, since the library has not opened yet.
    icon->setOpenState(LibraryOpenState::Closed);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    // The stretches above and below centre the two lines vertically beside the icon.
    lines->addStretch(1);
    lines->addWidget(titleTextField_);
    lines->addWidget(new Label(QString::fromStdString(Localized::text("waiting.detail")), false, true));
    lines->addStretch(1);
    row->addLayout(lines, 1);
    stack->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // As the default button, Cancel also answers Return.
    cancelButton_->setDefault(true);
    buttons->addWidget(cancelButton_);
    stack->addLayout(buttons);

    // onCancel_ is read when the lambda fires, so a handler set after construction still takes
    // effect, and with none set nothing happens.
    auto cancel = [this] {
        if (onCancel_)
            onCancel_();
    };
    QObject::connect(cancelButton_, &QPushButton::clicked, this, cancel);
    // The platform's Cancel key sequence, such as Escape, takes the same path as the button.
    QObject::connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, cancel);
}

} // namespace tolvane
