/*
 * Tests the options menu's entries, its check marks, the toggles that write preferences, the
 * custom-folder flow, the about and support items and the toolbar button, and ends with the
 * messages the update window shows. Each test gets a fresh UiSession and OptionsMenu from the
 * fixture. SetUp registers default preferences before any test reads them. TearDown clears the
 * shared FolderPanel, so a HeldFolderPanel installed by one test does not answer for the next.
 * marksWhenOpened reads marks only after popping the menu up, which is when the tests expect them
 * to match the stored preferences.
 */
#include "ui/OptionsMenu.h"

#include "UiSession.h"
#include "base/Localized.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "ui/AboutPanel.h"
#include "ui/FileDialogFolderPanel.h"
#include "ui/FolderPanel.h"
#include "ui/ImageButton.h"
#include "ui/UpdateWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Keeps the panel's completion for the test to answer.
class HeldFolderPanel : public FolderPanel {
public:
    // Stores the title and completion without calling it. The test then runs the completion
    // itself: with std::nullopt to cancel, or with a path to confirm.
    void chooseFolder(const std::string& title, Completion completion) override
    {
        this->title = title;
        pending = std::move(completion);
    }
    std::string title;
    Completion pending;
};

// Remembers the order in which texts are stored.
class WriteOrderDefaults : public PlistDefaults {
public:
    using PlistDefaults::PlistDefaults;
    // Records the key before delegating, so writtenKeys lists string writes in the order they
    // happened. setBool is not overridden, so boolean writes never appear here.
    void setObject(std::string value, std::string_view key) override
    {
        writtenKeys.emplace_back(key);
        PlistDefaults::setObject(std::move(value), key);
    }
    std::vector<std::string> writtenKeys;
};

QString text(const char* key)
{
    return QString::fromStdString(Localized::text(key));
}

// What a user sees of a menu: titles, and "-" for separators.
QStringList entries(QMenu* menu)
{
    // Separators become "-" so whole layouts can be compared as one list.
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Opens the menu as the user would and reads its marks.
std::vector<bool> marksWhenOpened(OptionsMenu& options)
{
    // Popping up is required: the test of marks after outside changes expects them to be read from
    // preferences at each opening. The order read is login, libraries, delete, next to original,
    // videos, custom. Hiding afterwards lets the next call open the menu again.
    options.menu()->popup(QPoint(0, 0));
    std::vector<bool> marks;
    for (QAction* item : {options.openLoginItem(), options.openLibrariesItem(), options.deleteLibrariesItem(),
                          options.makeCopiesNextToOriginalItem(), options.makeCopiesInVideos(),
                          options.makeCopiesCustom()})
        marks.push_back(item->isChecked());
    options.menu()->hide();
    return marks;
}

class OptionsMenuTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the menu exists before defaults are registered. Any
    // state it reads must therefore come when it opens.
    void SetUp() override { Preferences::registerDefaults(); }
    // Tests that install a panel rely on this reset, since the shared panel outlives the fixture.
    void TearDown() override { FolderPanel::setShared(nullptr); }

    // Declared before options, so the session is built before the menu and destroyed after it.
    UiSession session;
    OptionsMenu options;
};

} // namespace

TEST_F(OptionsMenuTest, EveryEntryInItsPlace)
{
    EXPECT_EQ(entries(options.menu()),
              (QStringList{text("menu.showRecents"), QStringLiteral("-"), text("menu.about"), text("menu.support"), QStringLiteral("-"), text("menu.launchLogin"),
                           text("menu.openInTLVN"), text("menu.deleteCopies"), text("menu.destination"),
                           QStringLiteral("-"), text("menu.updates"), QStringLiteral("-"), text("menu.quit")}));
    // The destination entry opens the three-item submenu rather than acting itself.
    EXPECT_EQ(options.destinationItem()->menu(), options.destinationMenu());
    EXPECT_EQ(entries(options.destinationMenu()),
              (QStringList{text("menu.destination.original"), text("menu.destination.movies"),
                           text("menu.destination.custom")}));
    // Only the top-level actions are checked for shortcuts; the submenu's are not.
    for (QAction* action : options.menu()->actions())
        EXPECT_TRUE(action->shortcut().isEmpty());
}

TEST_F(OptionsMenuTest, MarksShowThePreferencesAtEachOpening)
{
    // Registered defaults: copies deleted, made in the videos folder.
    EXPECT_EQ(marksWhenOpened(options), (std::vector<bool>{false, false, true, false, true, false}));

    // Changed elsewhere (the welcome, or `tolvane settings set`) while the menu was closed.
    session.defaults->setBool(true, PreferenceKeys::openAtLogin);
    session.defaults->setBool(true, PreferenceKeys::openLibsWithTLVN);
    session.defaults->setBool(false, PreferenceKeys::deleteTemps);
    session.defaults->setObject("original", PreferenceKeys::destination);
    // After login true, libraries true, delete false and destination "original", the marks are
    // {true, true, false, true, false, false}.
    EXPECT_EQ(marksWhenOpened(options), (std::vector<bool>{true, true, false, true, false, false}));

    session.defaults->setObject("custom", PreferenceKeys::destination);
    EXPECT_EQ(marksWhenOpened(options), (std::vector<bool>{true, true, false, false, false, true}));

    // A destination that is none of the three ticks nothing.
    for (const char* unknown : {"Videos", "custom ", ""}) {
        // A trailing space, wrong case or an empty value matches none of the three. Streaming the
        // value names the case that failed.
        session.defaults->setObject(unknown, PreferenceKeys::destination);
        EXPECT_EQ(marksWhenOpened(options), (std::vector<bool>{true, true, false, false, false, false})) << unknown;
    }
}

TEST_F(OptionsMenuTest, SwitchesChangeThePreferencesAndTheSystem)
{
    // Each trigger flips the preference and creates or removes the login item file, so two
    // triggers leave both as they were.
    options.openLoginItem()->trigger();
    EXPECT_TRUE(session.defaults->boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_TRUE(std::filesystem::exists(session.loginItem()));
    options.openLoginItem()->trigger();
    EXPECT_FALSE(session.defaults->boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_FALSE(std::filesystem::exists(session.loginItem()));

    // The registered default is true, so one trigger turns it off.
    options.deleteLibrariesItem()->trigger();
    EXPECT_FALSE(session.defaults->boolForKey(PreferenceKeys::deleteTemps));

    options.makeCopiesNextToOriginalItem()->trigger();
    EXPECT_EQ(session.defaults->stringForKey(PreferenceKeys::destination), "original");
    options.makeCopiesInVideos()->trigger();
    EXPECT_EQ(session.defaults->stringForKey(PreferenceKeys::destination), "videos");
    // Login was toggled twice and libraries never, so only the videos destination stays marked.
    EXPECT_EQ(marksWhenOpened(options), (std::vector<bool>{false, false, false, false, true, false}));
}

TEST_F(OptionsMenuTest, CustomFolderCancelledChangesNothingAndConfirmedIsStoredBeforeTheDestination)
{
    // The panel, a defaults store of its own and re-registered defaults make the order of writes
    // observable. Clearing writtenKeys afterwards leaves only the menu's own writes.
    auto panel = std::make_shared<HeldFolderPanel>();
    FolderPanel::setShared(panel);
    auto defaults = std::make_shared<WriteOrderDefaults>(session.xdg.configHome() / "order.plist");
    Defaults::setShared(defaults);
    Preferences::registerDefaults();
    defaults->setObject("original", PreferenceKeys::destination);
    defaults->setObject("/srv/old", PreferenceKeys::customFolder);
    defaults->writtenKeys.clear();

    options.makeCopiesCustom()->trigger();
    EXPECT_EQ(panel->title, Localized::text("menu.destination.selectTitle"));
    ASSERT_TRUE(panel->pending);
    // Cancelling writes nothing, so the earlier "original" destination survives.
    panel->pending(std::nullopt);
    EXPECT_TRUE(defaults->writtenKeys.empty());
    EXPECT_EQ(defaults->stringForKey(PreferenceKeys::destination), "original");

    options.makeCopiesCustom()->trigger();
    panel->pending(std::filesystem::path("/srv/copies"));
    // A confirmed folder makes two string writes, the destination's last.
    EXPECT_EQ(defaults->writtenKeys, (std::vector<std::string>{"", "destination"}));
    EXPECT_EQ(defaults->stringForKey(PreferenceKeys::customFolder), "/srv/copies");
    EXPECT_EQ(defaults->stringForKey(PreferenceKeys::destination), "custom");
    // The last mark read is the custom one.
    EXPECT_TRUE(marksWhenOpened(options).back());
}

TEST_F(OptionsMenuTest, CustomFolderChosenInTheRealDialog)
{
    const auto folder = session.xdg.root() / "Copies";
    std::filesystem::create_directories(folder);
    options.makeCopiesCustom()->trigger();  // returns at once; the dialog stays open

    // No panel is installed here, so the menu opens a real QFileDialog that stays open. It is
    // found among the visible top-level widgets.
    QFileDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
            dialog = found;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), text("menu.destination.selectTitle"));
    // The Qt dialog rather than a platform one is what lets the test select and accept in-process.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(QString::fromStdString(folder.parent_path().string()));
    dialog->selectFile(QString::fromStdString(folder.string()));
    // In the dialog's own thread this call runs accept directly, so the completion has finished
    // before the checks below.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(session.defaults->stringForKey(PreferenceKeys::customFolder), folder.string());
    EXPECT_EQ(session.defaults->stringForKey(PreferenceKeys::destination), "custom");
}

TEST_F(OptionsMenuTest, AboutAndSupportCloseAnAttachedPopoverAndShowTheAboutWindow)
{
    int closes = 0;
    // Counts calls to the hook the menu uses to close an attached popover.
    options.closePopupIfAttached = [&] { ++closes; };
    options.aboutItem()->trigger();
    EXPECT_EQ(closes, 1);
    ASSERT_NE(AboutPanel::current(), nullptr);
    EXPECT_TRUE(AboutPanel::current()->isVisible());
    EXPECT_TRUE(AboutPanel::current()->text().contains(QStringLiteral(TOLVANE_VERSION)));
    // About shows the panel but opens no web page; support additionally opens the support address
    // once.
    EXPECT_TRUE(session.workspace->webPages.empty());

    options.supportItem()->trigger();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(session.workspace->webPages, std::vector<std::string>{AboutPanel::kSupportAddress});
    AboutPanel::current()->close();
}

TEST_F(OptionsMenuTest, ToolbarButtonPopsTheMenuUpUnderItself)
{
    QWidget window;
    ImageButton* button = options.toolbarButton();
    // Repeated calls return the same button, so reparenting it here affects the menu's button.
    EXPECT_EQ(options.toolbarButton(), button);
    button->setParent(&window);
    button->setGeometry(10, 10, 38, 30);
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(options.menu()->isVisible());
    // The button is 30 high, so the menu's top-left is the button's bottom-left corner in global
    // coordinates.
    EXPECT_EQ(options.menu()->pos(), button->mapToGlobal(QPoint(0, 30)));
    options.menu()->hide();
}

TEST(UpdateWindowTest, SaysWhatTheCheckFoundAndOpensTheNewVersionsPage)
{
    UiSession session;
    UpdateWindow reporter;
    // Each report is checked through window(), so the text must change with every call.
    reporter.upToDate("1.2");
    ASSERT_NE(reporter.window(), nullptr);
    EXPECT_TRUE(reporter.window()->text().contains(QStringLiteral("1.2")));

    reporter.checkFailed();
    EXPECT_EQ(reporter.window()->text(), text("update.failed"));
    EXPECT_FALSE(reporter.window()->informativeText().isEmpty());

    reporter.updateAvailable("2.0", "https://tolvane.io/2.0");
    QMessageBox* window = reporter.window();
    EXPECT_TRUE(window->text().contains(QStringLiteral("2.0")));
    // The default button is the one that opens the page given to updateAvailable.
    auto* openPage = qobject_cast<QPushButton*>(window->defaultButton());
    ASSERT_NE(openPage, nullptr);
    openPage->click();
    EXPECT_EQ(session.workspace->webPages, std::vector<std::string>{"https://tolvane.io/2.0"});
}
