/*
 * Tests that AppDelegate, started through its will-finish and did-finish launching callbacks in
 * that order, picks what to show and which application opens libraries. The fixture installs
 * process-wide shared instances before each test: a Qt main queue, plist defaults inside a
 * temporary XDG session, a recording workspace and recording alerts, and an XDG autostart
 * login-items store. It also registers two desktop applications that claim the library MIME types.
 * The destructor clears these instances in reverse order. Results that arrive later are awaited
 * with runUntil, which drives the Qt event loop.
 */
#include "app/AppDelegate.h"

#include "TestApplication.h"
#include "ui/FixedStatusItem.h"
#include "base/Localized.h"
#include "base/SystemLog.h"
#include "platform/Alerts.h"
#include "platform/DefaultApplications.h"
#include "platform/LoginItems.h"
#include "platform/PlistDefaults.h"
#include "platform/QtMainQueue.h"
#include "platform/XdgAutostart.h"
#include "recents/LibraryDocumentController.h"
#include "settings/LaunchServicesWrapper.h"
#include "settings/PreferenceKeys.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingWorkspace.h"
#include "support/ScopedXdgSession.h"
#include "ui/FirstLaunchController.h"
#include "ui/MenuViewController.h"
#include "ui/MenuWindow.h"
#include "ui/StatusItem.h"

#include <QDeadlineTimer>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {


// Drives Qt events until done() holds or 10 seconds pass, then asks done() once more, so a
// condition that became true on the last pass still counts.
bool runUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    // WaitForMoreEvents with a 50 ms cap makes each pass block briefly for events instead of
    // spinning, while the deadline is still checked often.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest()
    {
        // The application object has to exist before the Qt objects of the members and the
        // delegate are used.
        testApplication();
        MainQueue::install(queue);
        Defaults::setShared(defaults);
        Workspace::setShared(workspace);
        Alerts::setShared(alerts);
        LoginItems::setShared(std::make_shared<XdgAutostart>(xdg.configHome() / "autostart", "/opt/tolvane"));
        DefaultApplications::setShared(nullptr);
        const std::string types = "application/x-fcpbundle;application/x-extension-fcpbundle;";
        xdg.installApplication("io.tolvane.Tolvane", types);
        xdg.installApplication("com.apple.FinalCut", types);
    }
    ~AppDelegateTest() override
    {
        // Cleared in the reverse of the constructor's order, so the next test starts with no
        // shared instance left over from this one.
        LoginItems::setShared(nullptr);
        Alerts::setShared(nullptr);
        Workspace::setShared(nullptr);
        Defaults::setShared(nullptr);
        MainQueue::install(nullptr);
    }

    // Starts as the application does.
    std::unique_ptr<AppDelegate> launch(std::unique_ptr<StatusItem> statusItem)
    {
        auto delegate = std::make_unique<AppDelegate>(std::move(statusItem));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    // Yields an empty string when no default is recorded for the library content type, so the
    // comparison fails with a readable value.
    std::string defaultForLibraries() const
    {
        return DefaultApplications::shared()->defaultApplication(LaunchServicesWrapper::libraryContentType()).value_or("");
    }

    ScopedXdgSession xdg;
    std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
    // The preferences file sits under the session's own config home, so every test starts with no
    // keys set.
    std::shared_ptr<PlistDefaults> defaults = std::make_shared<PlistDefaults>(xdg.configHome() / "tolvane" / "prefs.plist");
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
};

} // namespace

TEST_F(AppDelegateTest, FirstStartShowsTheWelcomeUnderTheIconByItselfAndGivesLibrariesToFinalCutPro)
{
    auto item = std::make_unique<FixedStatusItem>(QRect(600, 0, 22, 24));
    FixedStatusItem* statusItem = item.get();
    auto delegate = launch(std::move(item));

    EXPECT_EQ(LibraryDocumentController::sharedController(), &delegate->documentController());
    EXPECT_EQ(defaultForLibraries(), "com.apple.FinalCut.desktop");
    EXPECT_TRUE(std::filesystem::exists(xdg.dataHome() / "applications" / "io.tolvane.Tolvane.desktop"));
    EXPECT_TRUE(defaults->boolForKey(PreferenceKeys::deleteTemps)) << "defaults registered";

    MenuWindow* window = delegate->detachableWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<FirstLaunchController*>(window->contentView()), nullptr);
    EXPECT_EQ(statusItem->image, "icone-menu-Template");
    EXPECT_EQ(statusItem->contextMenu, window->optionsMenu().menu());
    // The welcome is shown after a delay: hidden right after launch, visible only once the event
    // loop has run.
    EXPECT_FALSE(window->isVisible()) << "not before the delay";
    EXPECT_TRUE(runUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->state(), PopoverStateMachine::State::Attached);

    // The icon toggles it.
    statusItem->onPress();
    EXPECT_FALSE(window->isVisible());
    statusItem->onPress();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AppDelegateTest, LaterStartHoldsTheListAndShowsNothingUntilAsked)
{
    // Both keys set choose the later-start path and make Tolvane the default for libraries.
    defaults->setBool(true, PreferenceKeys::setup);
    defaults->setBool(true, PreferenceKeys::openLibsWithTLVN);
    auto delegate = launch(std::make_unique<FixedStatusItem>(QRect(600, 0, 22, 24)));
    EXPECT_EQ(defaultForLibraries(), "io.tolvane.Tolvane.desktop");
    MenuWindow* window = delegate->detachableWindow();
    EXPECT_NE(dynamic_cast<MenuViewController*>(window->contentView()), nullptr);
    // Waiting twice the first-show delay shows that no delayed show is still pending.
    QTest::qWait(2 * AppDelegate::kFirstShowDelayMilliseconds);
    EXPECT_FALSE(window->isVisible());

    // What a bare `tolvane` asks of the running application.
    delegate->handle({SingleInstance::Request::Kind::Show, {}});
    EXPECT_TRUE(window->isVisible());
    // Whether it is there is for the reading to tell, off the main thread.
    delegate->handle({SingleInstance::Request::Kind::Open, {"/nowhere/Gone.fcpbundle"}});
    // The missing bundle is refused only after a background read, so the warning and the empty
    // document list are awaited rather than checked at once.
    EXPECT_TRUE(runUntil([&] { return alerts->warnings().size() == 1u; }));
    EXPECT_TRUE(runUntil([&] { return delegate->documentController().documents().empty(); }));
    delegate->handle({SingleInstance::Request::Kind::Open, {"/nowhere/Notes.txt"}});
    // A name without the bundle extension is refused at once: the count reaches 2 with no waiting.
    EXPECT_EQ(alerts->warnings().size(), 2u) << "no library by its name alone";
}

TEST_F(AppDelegateTest, WithoutATrayItSaysSoOnceAndShowsAnOrdinaryWindow)
{
    defaults->setBool(true, PreferenceKeys::setup);
    ScopedLogCapture log;
    // A null status item stands for a desktop without a tray.
    auto delegate = launch(nullptr);
    EXPECT_TRUE(log.contains(Localized::text("tray.unavailable")));
    // Exactly one line is logged, so the tray notice appears only once.
    EXPECT_EQ(log.lines().size(), 1u);
    MenuWindow* window = delegate->detachableWindow();
    EXPECT_TRUE(runUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->state(), PopoverStateMachine::State::Detached);
}
