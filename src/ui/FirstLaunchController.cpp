/*
 * Builds the first-start welcome: an icon and greeting, two check boxes bound both ways to int
 * properties that both start at kOn, a tip, a note and a button. Each view getter makes its widget
 * on the first call and returns that same widget afterwards, so the constructor's layout and the
 * button connection share one instance. Pressing the button hands both properties to system
 * integration and records setup in defaults. Inside a detachable window it then fades this view
 * out and fades in a list made by the factory.
 */
#include "ui/FirstLaunchController.h"

#include "base/Localized.h"
#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"
#include "settings/SystemIntegration.h"
#include "ui/BackgroundColor.h"
#include "ui/ColorWithRgb.h"
#include "ui/DetachableWindow.h"
#include "ui/FocusRing.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/MenuViewController.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(Localized::text(key));
}

// Gives the view a new opacity effect set to `from` and returns an animation toward `to` that has
// not started yet. setGraphicsEffect replaces any effect the view already had, and the view owns
// both the effect and the animation.
QPropertyAnimation* fade(QWidget* view, qreal from, qreal to)
{
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(from);
    view->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(FirstLaunchController::kFadeMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

// Without a factory, each call makes a new MenuViewController.
FirstLaunchController::FirstLaunchController(std::function<ViewController*()> makeList)
    : makeList_(makeList ? std::move(makeList) : [] { return static_cast<ViewController*>(new MenuViewController); })
{
    setObjectName(QStringLiteral("welcome"));
    setBackgroundColor(this, colorWithRgb(kBackgroundColor));

    auto* stack = new QVBoxLayout;
    stack->setSpacing(kSpacing);
    stack->addWidget(welcomeView(), 0, Qt::AlignHCenter);
    stack->addWidget(launchAtLoginView());
    stack->addWidget(openLibsCheckView());
    stack->addWidget(infoView());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kButtonGap);
    layout->addLayout(stack);
    layout->addWidget(letsGoButton());
    layout->addStretch(1);

    QObject::connect(letsGoButton(), &QPushButton::clicked, this, [this] { letsGo(); });
}

FirstLaunchController::~FirstLaunchController()
{
    // Ends the property observations that makeCheckBox added.
    disposeBag_.dispose();
}

QWidget* FirstLaunchController::welcomeView()
{
    if (!welcomeView_) {
        welcomeView_ = new QWidget(this);
        auto* icon = new ImageView("AppIcon", welcomeView_);
        icon->setFixedSize(kIconHeight, kIconHeight);
        auto* greeting = new Label(text("launch.welcome"), false, false, welcomeView_);
        greeting->setTextColor(colorWithRgb(kTextColor));
        greeting->setAlignment(Qt::AlignHCenter);
        QFont font = greeting->font();
        font.setPixelSize(kWelcomeFontSize);
        greeting->setFont(font);
        greeting->setFixedHeight(kWelcomeTextHeight);
        auto* column = new QVBoxLayout(welcomeView_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addWidget(greeting);
    }
    return welcomeView_;
}

// The property is written only when its value differs. A value the property pushes into the box
// comes back as stateChanged and stops there, so the two directions never call each other without
// end.
QCheckBox* FirstLaunchController::makeCheckBox(const char* titleKey, Property<int>& state)
{
    auto* box = new QCheckBox(text(titleKey), this);
    FocusRing::attach(box);
    QFont font = box->font();
    font.setPixelSize(kCheckBoxFontSize);
    box->setFont(font);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, colorWithRgb(kTextColor));
    box->setPalette(palette);
    // Both ways: a click sets the property, and the property sets the box.
    QObject::connect(box, &QCheckBox::stateChanged, box, [&state](int checked) {
        // Every state other than Checked, PartiallyChecked included, counts as kOff.
        const int value = checked == Qt::Checked ? kOn : kOff;
        if (state.value() != value)
            state.set(value);
    });
    // The observation can outlast the box, so the guard turns later values into no-ops once the
    // box is deleted.
    QPointer<QCheckBox> guarded(box);
    disposeBag_ += state.signal().observeValues([guarded](const int& value) {
        if (guarded)
            guarded->setCheckState(value == kOn ? Qt::Checked : Qt::Unchecked);
    });
    return box;
}

QCheckBox* FirstLaunchController::launchAtLoginView()
{
    // Made on the first call only, so repeated calls never bind a second box to the same property.
    if (!launchAtLoginView_)
        launchAtLoginView_ = makeCheckBox("launch.launchAtLogin", launchAtLogin_);
    return launchAtLoginView_;
}

QCheckBox* FirstLaunchController::openLibsCheckBox()
{
    if (!openLibsCheckBox_)
        openLibsCheckBox_ = makeCheckBox("launch.openLibraries", openLibs_);
    return openLibsCheckBox_;
}

QWidget* FirstLaunchController::openLibsCheckView()
{
    if (!openLibsCheckView_) {
        openLibsCheckView_ = new QWidget(this);
        auto* column = new QVBoxLayout(openLibsCheckView_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(kTipSpacing);
        column->addWidget(openLibsCheckBox());
        auto* tip = new Label(text("launch.openLibrariesTip"), false, true, openLibsCheckView_);
        // Indented under the box's title.
        auto* indented = new QHBoxLayout;
        indented->addSpacing(kTipIndent);
        indented->addWidget(tip, 1);
        column->addLayout(indented);
    }
    return openLibsCheckView_;
}

QWidget* FirstLaunchController::infoView()
{
    if (!infoView_)
        infoView_ = new Label(text("launch.canChange"), false, true, this);
    return infoView_;
}

QPushButton* FirstLaunchController::letsGoButton()
{
    if (!letsGoButton_) {
        letsGoButton_ = new QPushButton(text("launch.go"), this);
        letsGoButton_->setFixedHeight(kButtonHeight);
        letsGoButton_->setDefault(true);
        FocusRing::attach(letsGoButton_);
    }
    return letsGoButton_;
}

void FirstLaunchController::letsGo()
{
    // A refused change is silent: the options menu shows what holds.
    SystemIntegration::setWithOpenAtLogin(launchAtLogin_.value() == kOn);
    SystemIntegration::setWithOpenLibrariesWithTLVN(openLibs_.value() == kOn);
    Defaults::shared()->setBool(true, PreferenceKeys::setup);
    // Outside a detachable window the choices are still applied and recorded, but the view stays
    // where it is.
    if (dynamic_cast<DetachableWindow*>(window()))
        showList();
}

// Fades this view from 1 to 0 over kFadeMilliseconds (250 ms), then swaps in the list and fades it
// from 0 to 1.
void FirstLaunchController::showList()
{
    auto* out = fade(this, 1, 0);
    QObject::connect(out, &QPropertyAnimation::finished, this, [this] {
        auto* popover = dynamic_cast<DetachableWindow*>(window());
        // During the fade the window may have gone or taken other content; in that case no list is
        // made.
        if (!popover || popover->contentView() != this)
            return;
        ViewController* list = makeList_();
        auto* in = fade(list, 0, 1);
        popover->setContentView(list);
        // Called once the list is already the window's content.
        list->viewWillAppear();
        // Effects cost a little at every paint: drop it once opaque.
        QObject::connect(in, &QPropertyAnimation::finished, list, [list] { list->setGraphicsEffect(nullptr); });
        in->start(QAbstractAnimation::DeleteWhenStopped);
    });
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tolvane
