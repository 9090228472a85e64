#pragma once

#include "base/DisposeBag.h"
#include "base/Property.h"
#include "ui/ViewController.h"

#include <functional>

class QCheckBox;
class QPushButton;

namespace tolvane {

// The welcome that fills the popover on a first start: two choices, both on
// at first (start at login, open libraries with Tolvane), and one button
// that applies them and fades over to the list.
class FirstLaunchController : public ViewController {
public:
    static constexpr std::uint32_t kTextColor = 0xBFBFBF;
    static constexpr std::uint32_t kBackgroundColor = 0x202020;
    static constexpr int kWelcomeFontSize = 36;
    static constexpr int kCheckBoxFontSize = 14;
    static constexpr int kIconHeight = 50;
    static constexpr int kWelcomeTextHeight = 70;
    static constexpr int kMargin = 50;
    static constexpr int kSpacing = 20;
    static constexpr int kTipSpacing = 4;
    static constexpr int kTipIndent = 20;
    static constexpr int kButtonGap = 30;
    static constexpr int kButtonHeight = 45;
    static constexpr int kFadeMilliseconds = 250;

    // Check box states.
    static constexpr int kOn = 1;
    static constexpr int kOff = 0;

    // `makeList` makes the list that replaces the welcome (the recent list unless a test says otherwise).
    explicit FirstLaunchController(std::function<ViewController*()> makeList = {});
    ~FirstLaunchController() override;

    Property<int>& launchAtLogin() { return launchAtLogin_; }
    Property<int>& openLibs() { return openLibs_; }

    QWidget* welcomeView();
    QCheckBox* launchAtLoginView();
    QWidget* openLibsCheckView();
    QCheckBox* openLibsCheckBox();
    QWidget* infoView();
    QPushButton* letsGoButton();

    // The button's action: applies both choices, records that the welcome
    // is done, and fades over to the list when the welcome is in a window.
    void letsGo();

private:
    QCheckBox* makeCheckBox(const char* titleKey, Property<int>& state);
    void showList();

    Property<int> launchAtLogin_{kOn};
    Property<int> openLibs_{kOn};
    std::function<ViewController*()> makeList_;
    QWidget* welcomeView_ = nullptr;
    QCheckBox* launchAtLoginView_ = nullptr;
    QWidget* openLibsCheckView_ = nullptr;
    QCheckBox* openLibsCheckBox_ = nullptr;
    QWidget* infoView_ = nullptr;
    QPushButton* letsGoButton_ = nullptr;
    DisposeBag disposeBag_;
};

} // namespace tolvane
