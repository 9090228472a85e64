#pragma once

#include "base/DisposeBag.h"
#include "ui/TrackingView.h"

namespace tolvane {

// A clickable area: a hairline bar along its top, the caller's content below.
// Resting, it blends with the background; hovered, the bar takes the accent
// and the content lightens; disabled, a veil covers the content and nothing
// is reported.
class HighlightingView : public TrackingView {
public:
    explicit HighlightingView(QWidget* parent = nullptr);

    // Where callers put their labels and pictures.
    QWidget* contentView() const { return contentView_; }
    QWidget* barView() const { return barView_; }
    QWidget* disabledView();

    bool disabled() const { return disabled_; }
    // Hides QWidget::setDisabled on purpose: the area stays a live widget and
    // only changes its look and stops reporting. Every assignment applies.
    void setDisabled(bool disabled);

    // The last hover state received while enabled.
    bool entered() const { return entered_; }

    // Applies the colours of the current hover state.
    void setColors();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup();

    QWidget* contentView_;
    bool disabled_ = false;
    QWidget* barView_;
    bool entered_ = false;
    QWidget* disabledView_ = nullptr;
    DisposeBag disposeBag_;
};

} // namespace tolvane
