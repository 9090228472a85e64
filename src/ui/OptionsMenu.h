#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace tolvane {

class ImageButton;

// The settings menu behind the popover's options button. It keeps no
// settings of its own: each entry reads or writes the preferences, and the
// check marks are read again every time the menu opens.
class OptionsMenu {
public:
    OptionsMenu();
    ~OptionsMenu();
    OptionsMenu(const OptionsMenu&) = delete;
    OptionsMenu& operator=(const OptionsMenu&) = delete;

    QMenu* menu() const { return menu_.get(); }
    QMenu* destinationMenu() const { return destinationMenu_; }
    QAction* showRecentsItem() const { return showRecentsItem_; }
    QAction* aboutItem() const { return aboutItem_; }
    QAction* supportItem() const { return supportItem_; }
    QAction* openLoginItem() const { return openLoginItem_; }
    QAction* openLibrariesItem() const { return openLibrariesItem_; }
    QAction* deleteLibrariesItem() const { return deleteLibrariesItem_; }
    QAction* destinationItem() const { return destinationItem_; }
    QAction* makeCopiesNextToOriginalItem() const { return makeCopiesNextToOriginalItem_; }
    QAction* makeCopiesInVideos() const { return makeCopiesInVideos_; }
    QAction* makeCopiesCustom() const { return makeCopiesCustom_; }

    // Made on first use; whoever places it in a window owns it from then on.
    ImageButton* toolbarButton();
    void setToolbarButton(ImageButton* button);

    // Closes the popover when it hangs under the tray icon; set by the window
    // that holds the menu.
    std::function<void()> closePopupIfAttached;
    // Shows the list of recent libraries; set by the window that holds the
    // menu. Hosts that show only the tray item's menu reach the list this way.
    std::function<void()> showRecentLibraries;

    // Refreshes the check marks from the preferences; runs each time the menu opens.
    void menuNeedsUpdate();

    void showRecents();
    void openAbout();
    void openSupport();
    void toggleOpenAtLogin();
    void toggleOpenLibrariesWithTLVN();
    void toggleDeleteLibraries();
    void setDestinationOriginal();
    void setDestinationVideos();
    // Asks for a folder; the answer, if any, is stored later.
    void setDestinationCustom();
    void checkForUpdates();
    void quit();

    static bool setWithOpenAtLogin(bool enabled);
    static bool setWithOpenLibrariesWithTLVN(bool enabled);

private:
    QAction* addItem(QMenu* menu, const char* titleKey, void (OptionsMenu::*action)());
    void popUp();

    std::unique_ptr<QMenu> menu_;
    QMenu* destinationMenu_;
    QAction* showRecentsItem_;
    QAction* aboutItem_;
    QAction* supportItem_;
    QAction* openLoginItem_;
    QAction* openLibrariesItem_;
    QAction* deleteLibrariesItem_;
    QAction* destinationItem_;
    QAction* makeCopiesNextToOriginalItem_;
    QAction* makeCopiesInVideos_;
    QAction* makeCopiesCustom_;
    QPointer<ImageButton> toolbarButton_;
    QMetaObject::Connection clicks_;
};

} // namespace tolvane
