/*
 * Builds and starts the tray application's long-lived objects. The constructor makes the document
 * controller on a property-list store and the updater, and publishes the updater as shared. Launch
 * registers the handler, the defaults and the cleanup of copies before wiring the popover. Wiring
 * picks the menu or the welcome content, hooks the tray icon's press and menu, and follows the
 * recent libraries so the tooltip counts those open. Requests from later starts arrive through
 * handle, and the destructor drops subscriptions before the window and unpublishes the updater.
 */
#include "app/AppDelegate.h"

#include "app/LibraryArgument.h"
#include "base/Localized.h"
#include "base/SystemLog.h"
#include "library/LibraryCopyJob.h"
#include "platform/Alerts.h"
#include "platform/Defaults.h"
#include "platform/DesktopIntegration.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "recents/LibraryDocumentController.h"
#include "recents/ObservedLibrary.h"
#include "settings/LaunchServicesWrapper.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "settings/Updater.h"
#include "ui/FirstLaunchController.h"
#include "ui/MenuViewController.h"
#include "ui/MenuWindow.h"
#include "ui/Palette.h"
#include "ui/StatusItem.h"
#include "ui/UpdateWindow.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace tolvane {

AppDelegate::AppDelegate(std::unique_ptr<StatusItem> statusItem)
    : statusItem_(std::move(statusItem)),
      // First of the process, so the shared one: libraries handed over at start reach it.
      documentController_(std::make_unique<LibraryDocumentController>(std::make_shared<PlistRecentDocumentsStore>())),
      updater_(Updater::create(std::make_shared<UpdateWindow>()))
{
    // The destructor clears this again, so the shared updater never outlives the delegate.
    Updater::setShared(updater_);
}

AppDelegate::~AppDelegate()
{
    // Subscriptions go first so no observer can call refreshToolTip while members are being torn
    // down.
    disposeBag_.dispose();
    // A separate bag, since it is emptied and refilled on every change of the list.
    libraryStates_.dispose();
    detachableWindow_.reset();
    Updater::setShared(nullptr);
}

void AppDelegate::showStatusItem(StatusItem& statusItem)
{
    statusItem.setImage("icone-menu-Template");
}

void AppDelegate::applicationWillFinishLaunching()
{
    DesktopIntegration().install();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Before the defaults: on a first start this gives libraries back to Final Cut Pro.
    LaunchServicesWrapper::registerDefaultHandler();
    Preferences::registerDefaults();
    // What a crash or a kill left of copies; on the background pool, since shares may not answer.
    LibraryCopyJob::removeUnfinishedCopies();
    wirePopover();
}

void AppDelegate::wirePopover()
{
    detachableWindow_ = std::make_unique<MenuWindow>(statusItem_.get());
    detachableWindow_->setBackgroundColor(Palette::windowBackground());
    // The menu appears once setup is done; until then the window holds the first-launch
    // controller.
    const bool setup = Defaults::shared()->boolForKey(PreferenceKeys::setup);
    if (setup)
        detachableWindow_->setContentView(new MenuViewController);
    else
        detachableWindow_->setContentView(new FirstLaunchController);

    // Read before the icon gets its picture; false as well when there is no status item at all.
    const bool trayShown = statusItem_ && statusItem_->isShown();
    if (statusItem_) {
        showStatusItem(*statusItem_);
        // The raw pointer stays valid because detachableWindow_ is owned by the delegate for its
        // whole life.
        statusItem_->onPress = [window = detachableWindow_.get()] { window->togglePopover(); };
        statusItem_->setContextMenu(detachableWindow_->optionsMenu().menu());
        // Only with a tray, since the tooltip is the only thing these observers update.
        followLibrariesInUse();
    }
    if (!trayShown)
        systemLog(Localized::text("tray.unavailable"));
    // Without a tray the window is the only way in, so it shows at every start.
    if (!setup || !trayShown) {
        // QPointer, plus the window as the timer's context, keep the delayed show from touching a
        // window destroyed within the 200 ms.
        QPointer<MenuWindow> window(detachableWindow_.get());
        QTimer::singleShot(kFirstShowDelayMilliseconds, window, [window] {
            if (window)
                window->showDetachableWindow();
        });
    }
}

void AppDelegate::followLibrariesInUse()
{
    auto& libraries = documentController_->fcpRecentLibraries();
    disposeBag_ += libraries.changes().observeValues([this](const auto&) {
        // The list changed: follow the states of the entries it holds now.
        libraryStates_.dispose();
        auto& current = documentController_->fcpRecentLibraries();
        for (std::size_t index = 0; index < current.count(); ++index)
            libraryStates_ += current.at(index)->openStatus().signal().observeValues(
                [this](const LibraryOpenState&) { refreshToolTip(); });
        refreshToolTip();
    });
    // The tooltip is correct from the start, before the list first changes.
    refreshToolTip();
}

void AppDelegate::refreshToolTip()
{
    if (!statusItem_)
        return;
    auto& libraries = documentController_->fcpRecentLibraries();
    // For example, five entries of which two are Open give the "tray.toolTip.inUse" text filled
    // with "2".
    std::size_t inUse = 0;
    for (std::size_t index = 0; index < libraries.count(); ++index)
        if (libraries.at(index)->openStatus().value() == LibraryOpenState::Open)
            ++inUse;
    statusItem_->setToolTip(inUse == 0   ? Localized::text("tray.toolTip")
                            : inUse == 1 ? Localized::text("tray.toolTip.oneInUse")
                                         : Localized::format("tray.toolTip.inUse", {std::to_string(inUse)}));
}

void AppDelegate::handle(const SingleInstance::Request& request)
{
    using Kind = SingleInstance::Request::Kind;
    switch (request.kind) {
    case Kind::Start:
        // Launch has already done everything a start needs.
        return;
    case Kind::Show:
        if (detachableWindow_)
            detachableWindow_->showDetachableWindow();
        return;
    case Kind::Open:
        for (const std::string& path : request.paths) {
            // Each path is checked alone: a bad one raises a warning and the others still open.
            const auto library = LibraryArgument::named(path);
            if (library.ok())
                documentController_->openDocumentWithContentsOfURL(library.value(), true);
            else
                Alerts::shared()->showWarning(library.error(), {});
        }
        return;
    }
}

} // namespace tolvane
