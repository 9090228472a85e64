/*
 * Builds a clickable area out of a hairline bar above a content widget, and keeps its colours in
 * step with its hover and disabled states. setup puts the two in a vertical layout and subscribes
 * to the tracking base's hover signal; each hover value is stored in entered_ and applied only
 * while the area is enabled. The veil is created lazily by disabledView. The event filter on the
 * content widget keeps the veil's geometry equal to the content's. setDisabled overrides the
 * colours, shows or hides the veil, and switches reporting and Tab focus together.
 */
#include "ui/HighlightingView.h"

#include "ui/BackgroundColor.h"
#include "ui/FocusRing.h"
#include "ui/Palette.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace tolvane {

HighlightingView::HighlightingView(QWidget* parent)
    : TrackingView(parent), contentView_(new QWidget), barView_(new QWidget)
{
    setup();
}

void HighlightingView::setup()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    barView_->setFixedHeight(Palette::hairline);
    layout->addWidget(barView_);
    layout->addWidget(contentView_, 1);
    // The veil lies over the content only, on top of everything.
    contentView_->installEventFilter(this);
    // The first call to disabledView creates the veil, so an enabled area starts with it already
    // built but hidden.
    disabledView()->hide();
    FocusRing::attach(this);
    setColors();

    // The hover observer may fire after the view is gone, so it holds only a weak pointer; the
    // subscription lasts as long as disposeBag_.
    QPointer<HighlightingView> weakSelf(this);
    disposeBag_ += mouseEnteredSubject().signal().observeValues([weakSelf](const bool& entered) {
        if (!weakSelf)
            return;
        weakSelf->entered_ = entered;
        // While disabled, only the hover state is stored. When the area is enabled again,
        // setDisabled calls setColors, which then shows the latest hover state.
        if (!weakSelf->disabled_)
            weakSelf->setColors();
    });
}

QWidget* HighlightingView::disabledView()
{
    if (!disabledView_) {
        disabledView_ = new QWidget(this);
        setBackgroundColor(disabledView_, Palette::disabledOverlay());
        // Takes the content's geometry once here; later moves and resizes reach the veil through
        // eventFilter.
        disabledView_->setGeometry(contentView_->geometry());
        disabledView_->raise();
    }
    return disabledView_;
}

bool HighlightingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contentView_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        disabledView()->setGeometry(contentView_->geometry());
    // The event is never swallowed here: the base filter still sees every event and decides.
    return TrackingView::eventFilter(watched, event);
}

void HighlightingView::setColors()
{
    setBackgroundColor(barView_, entered_ ? Palette::accent() : Palette::background());
    setBackgroundColor(contentView_, entered_ ? Palette::hoverBackground() : Palette::background());
}

void HighlightingView::setDisabled(bool disabled)
{
    disabled_ = disabled;
    if (disabled) {
        setBackgroundColor(barView_, Palette::background());
        setBackgroundColor(contentView_, Palette::background());
        disabledView()->show();
        // Raised again on every show, because siblings created after the veil would otherwise
        // stack above it.
        disabledView()->raise();
    } else {
        setColors();
        disabledView()->hide();
    }
    // Stops the tracking base from reporting while the area is disabled.
    setActive(!disabled);
    // A veiled area is skipped by Tab as it is by the pointer.
    setFocusPolicy(disabled ? Qt::NoFocus : Qt::TabFocus);
}

} // namespace tolvane
