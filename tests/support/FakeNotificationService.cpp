/*
 * Stands in for the desktop notification service on a given D-Bus bus. It claims the well-known
 * name, answers Notify and GetCapabilities at the object path, records each notification, and lets
 * a test emit the signals the service sends. Notify replies carry ids counted from 1 in order of
 * arrival. While holding_ is set, replies are queued until answerHeld sends them all.
 */
#include "support/FakeNotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <utility>

namespace tolvane::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kConnectionName = QStringLiteral("fake-notification-service");

} // namespace

FakeNotificationService::FakeNotificationService(const std::string& address)
    : connection_(QDBusConnection::connectToBus(QString::fromStdString(address), kConnectionName))
{
    // ok_ is false if any step fails. The steps short-circuit, so a failed connection registers
    // nothing.
    ok_ = connection_.isConnected() && connection_.registerService(kService)
          && connection_.registerVirtualObject(kPath, this);
}

FakeNotificationService::~FakeNotificationService()
{
    connection_.unregisterObject(kPath);
    connection_.unregisterService(kService);
    // Disconnecting by the same connection name lets a later instance connect under that name
    // again.
    QDBusConnection::disconnectFromBus(kConnectionName);
}

QString FakeNotificationService::introspect(const QString&) const
{
    return {};
}

bool FakeNotificationService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning false leaves other interfaces and members unhandled, so Qt answers them instead.
    if (message.interface() != kInterface)
        return false;
    if (message.member() == QLatin1String("Notify")) {
        const auto arguments = message.arguments();
        // Notify takes eight arguments; a call with any other count is refused rather than
        // recorded.
        if (arguments.size() != 8)
            return false;
        Received notice;
        // Ids follow the count of notifications received, so the first is 1; held notifications
        // get their id now, even though the reply waits.
        notice.id = static_cast<unsigned>(received_.size() + 1);
        notice.appName = arguments[0].toString().toStdString();
        notice.summary = arguments[3].toString().toStdString();
        notice.body = arguments[4].toString().toStdString();
        notice.actions = arguments[5].toStringList();
        received_.push_back(notice);
        if (holding_)
            held_.emplace_back(message, notice.id);
        else
            connection.send(message.createReply(QVariant::fromValue(notice.id)));
        return true;
    }
    if (message.member() == QLatin1String("GetCapabilities")) {
        connection.send(message.createReply(capabilities_));
        return true;
    }
    return false;
}

void FakeNotificationService::answerHeld()
{
    holding_ = false;
    // exchange empties held_ before the replies go out, so the queue is left empty.
    for (const auto& [message, id] : std::exchange(held_, {}))
        connection_.send(message.createReply(QVariant::fromValue(id)));
}

void FakeNotificationService::invokeAction(unsigned id, const QString& key)
{
    emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), key});
    // An invoked action is followed by a close, so listeners see ActionInvoked and then
    // NotificationClosed for the same id.
    close(id);
}

void FakeNotificationService::close(unsigned id)
{
    // Reason 2: dismissed by the user.
    emitSignal(QStringLiteral("NotificationClosed"), {QVariant::fromValue(id), QVariant::fromValue(2u)});
}

void FakeNotificationService::emitSignal(const QString& name, const QVariantList& arguments)
{
    auto signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(arguments);
    connection_.send(signal);
}

} // namespace tolvane::test
