/*
 * Tests the welcome screen shown in the menu window. Both boxes start checked and stay in step
 * with the controller's choice values in both directions. Pressing the go button writes the two
 * preferences, creates the login item or leaves it out, gives libraries to one of two installed
 * applications, marks setup as done, and replaces the welcome with the next view. The fixture
 * installs both applications claiming the same library types, so either one can become the
 * default.
 */
#include "ui/FirstLaunchController.h"

#include "FixedStatusItem.h"
#include "UiSession.h"
#include "platform/DefaultApplications.h"
#include "settings/LaunchServicesWrapper.h"
#include "settings/PreferenceKeys.h"
#include "ui/MenuWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Returned by the welcome's factory, so the test can see when the welcome has been replaced.
class ListStandIn : public ViewController {};

// On the box itself, where a user clicks.
void clickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

class FirstLaunchControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A semicolon-separated MIME list, as desktop entries write it.
        const std::string types = "application/x-fcpbundle;application/x-extension-fcpbundle;";
        session.xdg.installApplication("io.tolvane.Tolvane", types);
        session.xdg.installApplication("com.apple.FinalCut", types);
        window.setContentView(welcome);
        window.showDetachableWindow();
    }

    std::string defaultForLibraries() const
    {
        // An empty string stands for no default at all.
        return DefaultApplications::shared()->defaultApplication(LaunchServicesWrapper::libraryContentType()).value_or("");
    }

    UiSession session;
    FixedStatusItem statusItem;
    MenuWindow window{&statusItem};
    FirstLaunchController* welcome = new FirstLaunchController([] { return new ListStandIn; });
};

} // namespace

TEST_F(FirstLaunchControllerTest, BoxesAndChoicesFollowEachOther)
{
    EXPECT_TRUE(welcome->launchAtLoginView()->isChecked());
    EXPECT_TRUE(welcome->openLibsCheckBox()->isChecked());
    // Clicking the box flips the choice to kOff; setting a choice value moves its box as well.
    clickBox(welcome->launchAtLoginView());
    EXPECT_EQ(welcome->launchAtLogin().value(), FirstLaunchController::kOff);
    welcome->openLibs().set(FirstLaunchController::kOff);
    EXPECT_FALSE(welcome->openLibsCheckBox()->isChecked());
    welcome->openLibs().set(FirstLaunchController::kOn);
    EXPECT_TRUE(welcome->openLibsCheckBox()->isChecked());
}

TEST_F(FirstLaunchControllerTest, BothOnStartsAtLoginTakesLibrariesAndFadesToTheList)
{
    welcome->letsGoButton()->click();
    EXPECT_TRUE(session.defaults->boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_TRUE(std::filesystem::exists(session.loginItem()));
    EXPECT_TRUE(session.defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    // Choosing Tolvane makes its desktop entry the default for the library content type.
    EXPECT_EQ(defaultForLibraries(), "io.tolvane.Tolvane.desktop");
    EXPECT_TRUE(session.defaults->boolForKey(PreferenceKeys::setup));

    EXPECT_TRUE(DialogSession::runUntil([&] { return dynamic_cast<ListStandIn*>(window.contentView()); }, 5));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(FirstLaunchControllerTest, BothOffLeavesLoginAloneAndGivesLibrariesToFinalCutPro)
{
    clickBox(welcome->launchAtLoginView());
    clickBox(welcome->openLibsCheckBox());
    welcome->letsGoButton()->click();
    EXPECT_FALSE(session.defaults->boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_FALSE(std::filesystem::exists(session.loginItem()));
    EXPECT_FALSE(session.defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    // With the box cleared, the default goes to the other installed application.
    EXPECT_EQ(defaultForLibraries(), "com.apple.FinalCut.desktop");
    EXPECT_TRUE(session.defaults->boolForKey(PreferenceKeys::setup));
}
