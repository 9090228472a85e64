#pragma once

#include "ui/DetachableWindow.h"
#include "ui/OpenButton.h"
#include "ui/OptionsMenu.h"

class QSizeGrip;
class QToolButton;

namespace tolvane {

// The popover that the application makes: a toolbar with the open and
// options buttons at its right end, and the close and minimise buttons while
// detached, with a grip that resizes it within its content's limits. Escape
// closes it while it hangs under the icon.
class MenuWindow : public DetachableWindow {
public:
    static constexpr int kToolbarHeight = 38;
    static constexpr int kButtonWidth = 38;
    static constexpr int kButtonHeight = 30;

    explicit MenuWindow(StatusItem* statusItem);
    ~MenuWindow() override;

    OpenButton& openButton() { return openButton_; }
    OptionsMenu& optionsMenu() { return optionsMenu_; }
    QWidget* toolbar() const { return toolbar_; }
    QToolButton* closeButton() const { return closeButton_; }
    QToolButton* minimizeButton() const { return minimizeButton_; }
    QSizeGrip* sizeGrip() const { return sizeGrip_; }

    void setControlsHidden(bool hidden) override;

protected:
    int chromeHeight() const override { return kToolbarHeight; }
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSizeGrip();

    OpenButton openButton_;
    OptionsMenu optionsMenu_;
    QWidget* toolbar_;
    QToolButton* closeButton_;
    QToolButton* minimizeButton_;
    QSizeGrip* sizeGrip_;
};

} // namespace tolvane
