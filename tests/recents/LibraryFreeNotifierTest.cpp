#include "recents/LibraryFreeNotifier.h"

#include "base/MainQueue.h"
#include "platform/DBusNotifications.h"
#include "platform/QtMainQueue.h"
#include "platform/RecentDocumentsStore.h"
#include "recents/LibraryDocumentController.h"
#include "support/FakeNotificationService.h"
#include "support/FileText.h"
#include "support/LibraryFixture.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// Processes Qt events in slices of at most 50 ms until done holds or 20 seconds pass. done is
// asked once more on return, so a condition reached in the last slice still counts.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The whole way, on a bus of the test's own: the editor lets go, the desktop
// shows the notice, the user picks "Open", and the library reaches the editor.
class LibraryFreeNotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.ok())
            TOLVANE_SKIP() << "no dbus-daemon to run a bus of the test's own";
        ASSERT_TRUE(service.ok());
        // The notifications set up below use this same connection name, so notices go to the
        // test's bus rather than the desktop's.
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("client"));
        MainQueue::install(std::make_shared<QtMainQueue>());
        controller.emplace(std::make_shared<MemoryRecentDocumentsStore>());
        Notifications::setShared(std::make_shared<DBusNotifications>("client"));
        // The report file given here is where the test later looks for "held" and "released" after
        // the Open action.
        StandinProcess::installDesktopEntry(session.dataHome(), {"--hold-for", "0", "--report", report.string()});
    }

    // Undoes SetUp in reverse order, so the connection named "client" closes only after the
    // notifications that use it are dropped.
    void TearDown() override
    {
        Notifications::setShared(nullptr);
        controller.reset();
        MainQueue::install(nullptr);
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // argc and argv come before application because members are built in declaration order, and
    // QCoreApplication needs them valid for its whole lifetime.
    int argc = 1;
    char name[16] = "tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    ScopedXdgSession session;
    PrivateSessionBus bus;
    // Built from bus.address(), so bus must stay declared above it.
    FakeNotificationService service{bus.address()};
    std::optional<LibraryDocumentController> controller;
    LibraryFreeNotifier notifier;
    const fs::path report = session.root() / "standin-report";
};

TEST_F(LibraryFreeNotifierTest, TellsWhenTheLibraryIsFreeAndItsOpenActionHandsItToTheEditor)
{
    auto library = LibraryFixture::typical(session.root() / "Projects" / "Wedding.fcpbundle");
    StandinProcess holder;
    holder.hold(library.path());
    notifier.watch(library.path());
    // Watching the same path twice still leaves one entry, as the next check shows.
    notifier.watch(library.path());
    EXPECT_EQ(notifier.libraries(), std::vector{library.path()});

    holder.release();
    ASSERT_TRUE(spinUntil([&] { return !service.received().empty(); }));
    const auto notice = service.received()[0];
    EXPECT_NE(notice.summary.find("Wedding"), std::string::npos) << notice.summary;
    EXPECT_EQ(notice.body, library.path().string());
    EXPECT_EQ(notice.actions, (QStringList{QStringLiteral("open"), QStringLiteral("Open")}));
    EXPECT_EQ(notifier.pendingCount(), 1u) << "the notice still awaits the user";
    EXPECT_TRUE(notifier.libraries().empty()) << "a library announced free is waited for no more";

    // Notification actions come as key and label pairs, so "open" is the key to invoke.
    service.invokeAction(notice.id, QStringLiteral("open"));
    ASSERT_TRUE(spinUntil([&] { return readFile(report).find("released") != std::string::npos; }))
        << readFile(report);
    EXPECT_NE(readFile(report).find("held " + library.path().string()), std::string::npos) << readFile(report);
    EXPECT_EQ(notifier.pendingCount(), 0u);
    // Opening the library posts no second notice.
    EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(LibraryFreeNotifierTest, ALibraryThatGoesAwayIsLetGoWithoutANoticeAndNothingOpens)
{
    auto renamed = LibraryFixture::typical(session.root() / "Renamed.fcpbundle");
    auto removed = LibraryFixture::typical(session.root() / "Removed.fcpbundle");
    StandinProcess holder;
    holder.hold({renamed.path(), removed.path()});
    notifier.watch(renamed.path());
    notifier.watch(removed.path());
    // Both changes happen while the libraries are still held, so neither is ever free at the path
    // that was watched.
    fs::rename(renamed.path(), session.root() / "Elsewhere.fcpbundle");
    fs::remove_all(removed.path());
    holder.release();

    // A watch that has ended can tell nothing more.
    ASSERT_TRUE(spinUntil([&] { return notifier.pendingCount() == 0; }));
    EXPECT_TRUE(notifier.libraries().empty());
    EXPECT_TRUE(service.received().empty());
    EXPECT_FALSE(fs::exists(report));
}

} // namespace
