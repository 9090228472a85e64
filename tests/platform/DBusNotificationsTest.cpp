/*
 * Runs DBusNotifications against a fake notification service on a private session bus, reached
 * through a connection named client that the fixture opens and closes around each test. The tests
 * are skipped when no dbus-daemon can be started. One test checks what a posted notice sends, that
 * WorkInProgress counts each post until it is done, and that each handler hears one answer: the
 * action key or an empty string. The other checks the fallback used when no service answers, and
 * the empty answer given when there is no fallback either.
 */
#include "platform/DBusNotifications.h"

#include "base/WorkInProgress.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"
#include "support/Skip.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Runs the event loop until `done`, for at most a generous while.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

class DBusNotificationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.ok())
            TOLVANE_SKIP() << "no dbus-daemon to run a bus of the test's own";
        // The connection is registered under the name client, the name every DBusNotifications in
        // these tests is built with.
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("client"));
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

    // QCoreApplication keeps references to argc and argv. They are fields declared before it, so
    // they are built first and live as long as the application.
    int argc = 1;
    char name[16] = "tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    PrivateSessionBus bus;
};

const Notifications::Notice kFree{"“Wedding” is free", "/srv/Projects/Wedding.fcpbundle", {{"open", "Open"}}};

TEST_F(DBusNotificationsTest, ShowsTheNoticeWithItsActionsAndHearsTheUsersAnswerOnce)
{
    FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.ok());
    DBusNotifications notifications("client");
    std::vector<std::string> opened, dismissed;
    // Counted relative to the earlier value, because the shared counter may already hold other
    // work.
    const auto workBefore = WorkInProgress::shared().count();
    notifications.post(kFree, [&](const std::string& action) { opened.push_back(action); });
    notifications.post(kFree, [&](const std::string& action) { dismissed.push_back(action); });
    EXPECT_EQ(WorkInProgress::shared().count(), workBefore + 2) << "a process about to end waits for the notices";
    // Waiting for the counter to return to its earlier value gives both posts time to reach the
    // service.
    ASSERT_TRUE(spinUntil([&] { return WorkInProgress::shared().count() == workBefore; }));
    ASSERT_EQ(service.received().size(), 2u);

    const auto& shown = service.received()[0];
    EXPECT_EQ(shown.appName, "Tolvane");
    EXPECT_EQ(shown.summary, kFree.title);
    EXPECT_EQ(shown.body, kFree.body);
    // Actions travel over the bus as a flat list, each key followed by its label.
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("open"), QStringLiteral("Open")}));

    // The service closes a notice after its action; the handler hears the action alone.
    service.invokeAction(shown.id, QStringLiteral("open"));
    // The second notice is closed without an action, and its handler must hear that as an empty
    // string.
    service.close(service.received()[1].id);
    ASSERT_TRUE(spinUntil([&] { return !dismissed.empty(); }));
    // One more round of events, so that a late second call to the first handler, after the service
    // closes its notice, would show up in opened.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<std::string>{"open"});
    EXPECT_EQ(dismissed, std::vector<std::string>{""});
}

TEST_F(DBusNotificationsTest, WithoutAServiceTheFallbackShowsTheNotice)
{
    // No FakeNotificationService is started here, so nothing on the private bus answers.
    DBusNotifications notifications("client");
    std::vector<Notifications::Notice> fallen;
    notifications.setFallback([&](const Notifications::Notice& notice, const Notifications::ActionHandler&) {
        fallen.push_back(notice);
    });
    notifications.post(kFree, {});
    ASSERT_TRUE(spinUntil([&] { return !fallen.empty(); }));
    EXPECT_EQ(fallen, std::vector{kFree});

    // Without a fallback the notice is logged and its handler told that nobody can answer.
    DBusNotifications bare("client");
    std::optional<std::string> answer;
    bare.post(kFree, [&](const std::string& action) { answer = action; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "");
}

} // namespace
