/*
 * Builds the options menu and its destination submenu once, connecting each entry to a member
 * function. Nothing is cached: the check marks are reset from the stored preferences whenever the
 * menu is about to show, and each entry writes the preferences or calls the shared services
 * directly. The host window supplies two callbacks, and the toolbar button pops the menu up
 * beneath itself.
 */
#include "ui/OptionsMenu.h"

#include "base/Localized.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "settings/SystemIntegration.h"
#include "settings/Updater.h"
#include "ui/AboutPanel.h"
#include "ui/FolderPanel.h"
#include "ui/ImageButton.h"

#include <QApplication>
#include <QMenu>

namespace tolvane {

namespace {

QString title(const char* key)
{
    return QString::fromStdString(Localized::text(key));
}

} // namespace

OptionsMenu::OptionsMenu() : menu_(std::make_unique<QMenu>())
{
    // The submenu is a child of menu_, so it goes with it; menu_ itself has no parent and is owned
    // only here.
    destinationMenu_ = new QMenu(menu_.get());
    showRecentsItem_ = addItem(menu_.get(), "menu.showRecents", &OptionsMenu::showRecents);
    menu_->addSeparator();
    aboutItem_ = addItem(menu_.get(), "menu.about", &OptionsMenu::openAbout);
    supportItem_ = addItem(menu_.get(), "menu.support", &OptionsMenu::openSupport);
    menu_->addSeparator();
    openLoginItem_ = addItem(menu_.get(), "menu.launchLogin", &OptionsMenu::toggleOpenAtLogin);
    openLibrariesItem_ = addItem(menu_.get(), "menu.openInTLVN", &OptionsMenu::toggleOpenLibrariesWithTLVN);
    deleteLibrariesItem_ = addItem(menu_.get(), "menu.deleteCopies", &OptionsMenu::toggleDeleteLibraries);
    // addMenu returns the submenu's own action, whose text is set here.
    destinationItem_ = menu_->addMenu(destinationMenu_);
    destinationItem_->setText(title("menu.destination"));
    menu_->addSeparator();
    addItem(menu_.get(), "menu.updates", &OptionsMenu::checkForUpdates);
    menu_->addSeparator();
    addItem(menu_.get(), "menu.quit", &OptionsMenu::quit);

    makeCopiesNextToOriginalItem_ =
        addItem(destinationMenu_, "menu.destination.original", &OptionsMenu::setDestinationOriginal);
    makeCopiesInVideos_ = addItem(destinationMenu_, "menu.destination.movies", &OptionsMenu::setDestinationVideos);
    makeCopiesCustom_ = addItem(destinationMenu_, "menu.destination.custom", &OptionsMenu::setDestinationCustom);

    // The three destination items have no action group; they stay exclusive because
    // menuNeedsUpdate checks them against one stored string.
    for (QAction* item : {openLoginItem_, openLibrariesItem_, deleteLibrariesItem_, makeCopiesNextToOriginalItem_,
                          makeCopiesInVideos_, makeCopiesCustom_})
        item->setCheckable(true);
    // A click toggles a checkable item's mark on its own; the next opening replaces it with what
    // the preferences then hold.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { menuNeedsUpdate(); });
}

OptionsMenu::~OptionsMenu()
{
    QObject::disconnect(clicks_);
    // Same ownership rule as the open button: delete only while no window has taken it.
    if (toolbarButton_ && !toolbarButton_->parent())
        delete toolbarButton_;
}

QAction* OptionsMenu::addItem(QMenu* menu, const char* titleKey, void (OptionsMenu::*action)())
{
    QAction* item = menu->addAction(title(titleKey));
    // The menu is the connection's context, so the connection ends when that menu is destroyed.
    QObject::connect(item, &QAction::triggered, menu, [this, action] { (this->*action)(); });
    return item;
}

ImageButton* OptionsMenu::toolbarButton()
{
    if (!toolbarButton_)
        setToolbarButton(new ImageButton("bt-options-off", "bt-options-on"));
    return toolbarButton_;
}

void OptionsMenu::setToolbarButton(ImageButton* button)
{
    // The old button stops popping up the menu; a null button leaves none connected.
    QObject::disconnect(clicks_);
    toolbarButton_ = button;
    if (button)
        clicks_ = QObject::connect(button, &ImageButton::clicked, button, [this] { popUp(); });
}

void OptionsMenu::popUp()
{
    // Under the button, as a pop-up menu hangs from its button.
    menu_->popup(toolbarButton_->mapToGlobal(QPoint(0, toolbarButton_->height())));
}

void OptionsMenu::menuNeedsUpdate()
{
    const auto defaults = Defaults::shared();
    openLoginItem_->setChecked( defaults->boolForKey(PreferenceKeys::openAtLogin));
    openLibrariesItem_->setChecked( defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    deleteLibrariesItem_->setChecked( defaults->boolForKey(PreferenceKeys::deleteTemps));
    // A destination that matches none of the three leaves every item unmarked.
    const auto destination = defaults->stringForKey(PreferenceKeys::destination);
    makeCopiesNextToOriginalItem_->setChecked( destination == Preferences::kDestinationOriginal);
    makeCopiesInVideos_->setChecked( destination == Preferences::kDestinationVideos);
    makeCopiesCustom_->setChecked( destination == Preferences::kDestinationCustom);
}

void OptionsMenu::showRecents()
{
    if (showRecentLibraries)
        showRecentLibraries();
}

void OptionsMenu::openAbout()
{
    // Both callbacks are optional; an unset one is skipped.
    if (closePopupIfAttached)
        closePopupIfAttached();
    AboutPanel::show();
}

void OptionsMenu::openSupport()
{
    if (closePopupIfAttached)
        closePopupIfAttached();
    Workspace::shared()->openWebPage(AboutPanel::kSupportAddress);
    // The support page opens first, then the about panel shows as well.
    AboutPanel::show();
}

void OptionsMenu::toggleOpenAtLogin()
{
    // The new value comes from the stored preference, not from the item's check mark, and the
    // result of the change is dropped.
    setWithOpenAtLogin(!Defaults::shared()->boolForKey(PreferenceKeys::openAtLogin));
}

void OptionsMenu::toggleOpenLibrariesWithTLVN()
{
    setWithOpenLibrariesWithTLVN(!Defaults::shared()->boolForKey(PreferenceKeys::openLibsWithTLVN));
}

void OptionsMenu::toggleDeleteLibraries()
{
    auto defaults = Defaults::shared();
    // Takes the value first, then the key.
    defaults->setBool(!defaults->boolForKey(PreferenceKeys::deleteTemps), PreferenceKeys::deleteTemps);
}

void OptionsMenu::setDestinationOriginal()
{
    Defaults::shared()->setObject(std::string(Preferences::kDestinationOriginal), PreferenceKeys::destination);
}

void OptionsMenu::setDestinationVideos()
{
    Defaults::shared()->setObject(std::string(Preferences::kDestinationVideos), PreferenceKeys::destination);
}

void OptionsMenu::setDestinationCustom()
{
    // The answer touches only the preferences, so it counts even if the menu is gone by then.
    FolderPanel::shared()->chooseFolder(Localized::text("menu.destination.selectTitle"),
                                        [](std::optional<std::filesystem::path> folder) {
                                            // Cancelling writes nothing.
                                            if (!folder)
                                                return;
                                            auto defaults = Defaults::shared();
                                            // The folder is stored before the destination names
                                            // it.
                                            defaults->setObject(folder->string(), PreferenceKeys::customFolder);
                                            defaults->setObject(std::string(Preferences::kDestinationCustom),
                                                                PreferenceKeys::destination);
                                        });
}

void OptionsMenu::checkForUpdates()
{
    Updater::shared()->checkForUpdates();
}

void OptionsMenu::quit()
{
    // Ends the application's event loop.
    QApplication::quit();
}

bool OptionsMenu::setWithOpenAtLogin(bool enabled)
{
    // Reports whether the integration's result is ok.
    return SystemIntegration::setWithOpenAtLogin(enabled).ok();
}

bool OptionsMenu::setWithOpenLibrariesWithTLVN(bool enabled)
{
    return SystemIntegration::setWithOpenLibrariesWithTLVN(enabled).ok();
}

} // namespace tolvane
