#pragma once

#include "ui/DetachableWindow.h"
#include "ui/OpenButton.h"
#include "ui/OptionsMenu.h"

class QToolButton;

namespace tolvane {

// The popover that the application makes: a toolbar with the open and
// options buttons at its right end, and the close button while detached.
class MenuWindow : public DetachableWindow {
public:
    static constexpr int kToolbarHeight = 38;
    static constexpr int kButtonWidth = 38;
    static constexpr int kButtonHeight = 30;

    explicit MenuWindow(StatusItem* statusItem);
    ~MenuWindow() override;

    OptionsMenu& optionsMenu() { return optionsMenu_; }
    QWidget* toolbar() const { return toolbar_; }
    QToolButton* closeButton() const { return closeButton_; }

    void setControlsHidden(bool hidden) override;

protected:
    int chromeHeight() const override { return kToolbarHeight; }

private:
    OpenButton openButton_;
    OptionsMenu optionsMenu_;
    QWidget* toolbar_;
    QToolButton* closeButton_;
};

} // namespace tolvane
