#pragma once

#include "app/SingleInstance.h"
#include "base/DisposeBag.h"

#include <memory>

namespace tolvane {

class LibraryDocumentController;
class MenuWindow;
class StatusItem;
class Updater;

// Owns what lives as long as the application: the tray icon, the popover,
// the document controller and the updater, and starts them in order.
class AppDelegate {
public:
    // The welcome opens by itself this long after a first start.
    static constexpr int kFirstShowDelayMilliseconds = 200;

    // `statusItem` null: there is no tray, and the popover is an ordinary window.
    explicit AppDelegate(std::unique_ptr<StatusItem> statusItem);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Gives the icon its picture; the tray may embed it before the launch work.
    static void showStatusItem(StatusItem& statusItem);
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();

    StatusItem* statusItem() const { return statusItem_.get(); }
    MenuWindow* detachableWindow() const { return detachableWindow_.get(); }
    LibraryDocumentController& documentController() const { return *documentController_; }
    const std::shared_ptr<Updater>& updater() const { return updater_; }

    // What a later start asked for (or this one, once launched).
    void handle(const SingleInstance::Request& request);

private:
    void wirePopover();
    // The icon's tooltip says how many recent libraries are held elsewhere.
    void followLibrariesInUse();
    void refreshToolTip();

    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<MenuWindow> detachableWindow_;
    std::unique_ptr<LibraryDocumentController> documentController_;
    std::shared_ptr<Updater> updater_;
    DisposeBag libraryStates_;
    DisposeBag disposeBag_;
};

} // namespace tolvane
