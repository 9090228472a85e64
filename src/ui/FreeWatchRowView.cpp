/*
 * Shows one watched library as a row: its stem as a name that truncates at the tail, and its full
 * path as the tooltip and accessible description. The stop button hands the path to onStop when
 * onStop is set. Presses are consumed so they never reach the window. A left double-click closes
 * an attached popover and then reveals the library in the file manager.
 */
#include "ui/FreeWatchRowView.h"

#include "base/Localized.h"
#include "platform/Workspace.h"
#include "ui/DetachableWindow.h"
#include "ui/FocusRing.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/PlainToolTip.h"

#include <QHBoxLayout>
#include <QMouseEvent>

namespace tolvane {

FreeWatchRowView::FreeWatchRowView(std::filesystem::path library, QWidget* parent)
    : QWidget(parent),
      library_(std::move(library)),
      nameTextField_(new Label(QString::fromStdString(library_.stem().string()), true, false, this)),
      stopButton_(new ImageButton(kStopImage, kStopPressedImage, this))
{
    setFixedHeight(kHeight);
    PlainToolTip::set(this, QString::fromStdString(library_.string()));
    setAccessibleName(nameTextField_->text());
    setAccessibleDescription(QString::fromStdString(library_.string()));
    nameTextField_->setLineBreakMode(Label::LineBreakMode::TruncatingTail);
    // The name gives way before the window widens for it.
    nameTextField_->setHorizontalCompressionResistance(Label::kFittingCompressionResistance);
    stopButton_->setFixedSize(kStopButtonSize, kStopButtonSize);
    FocusRing::describe(stopButton_, QString::fromStdString(Localized::text("freeWatch.stop")));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->addWidget(nameTextField_, 1, Qt::AlignVCenter);
    layout->addWidget(stopButton_, 0, Qt::AlignVCenter);

    QObject::connect(stopButton_, &ImageButton::clicked, this, [this] {
        if (onStop)
            onStop(library_);
    });
}

void FreeWatchRowView::mousePressEvent(QMouseEvent* event)
{
    // Like the recent rows: a press on a row never drags the window.
    event->accept();
}

void FreeWatchRowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // Double-clicks with other buttons are still consumed but do nothing.
    if (event->button() != Qt::LeftButton)
        return;
    if (auto* popover = dynamic_cast<DetachableWindow*>(window()))
        popover->closeIfAttached();
    Workspace::shared()->revealInFileManager(library_);
}

} // namespace tolvane
