/*
 * Acts as the watcher side of the tray protocol on the test's own connection. start() publishes
 * this object under the watcher name and path, and handleMessage() answers registrations and
 * property reads. The other methods call into a registered item and its exported menu through
 * call(), which keeps the thread's events running until the answer comes. registrations_ is filled
 * only by incoming RegisterStatusNotifierItem calls and is read both by the Get handler and by the
 * test.
 */
#include "support/FakeStatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>

namespace tolvane::test {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Counts the hosts made in this process so each gets its own connection name, because Qt hands
// back the existing connection when a name is reused.
int connections = 0;

// Reads one layout node: a structure of id, property map and an array of variants, each holding a
// child node. It recurses once per child, so a three-level menu is read by three nested calls.
FakeStatusNotifierHost::MenuEntry readEntry(const QDBusArgument& argument)
{
    FakeStatusNotifierHost::MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id;
    QVariantMap properties;
    argument >> properties;
    // Values that are not plain arrive as arguments still to be read; none here are.
    entry.properties = properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.push_back(readEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

} // namespace

// Checks this entry before its children and goes depth first, so the first match in that order
// wins. An entry without a label has an empty one, so an empty `wanted` can match the root itself.
const FakeStatusNotifierHost::MenuEntry* FakeStatusNotifierHost::MenuEntry::find(const QString& wanted) const
{
    if (label() == wanted)
        return this;
    for (const MenuEntry& child : children)
        if (const MenuEntry* found = child.find(wanted))
            return found;
    return nullptr;
}

FakeStatusNotifierHost::FakeStatusNotifierHost(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                         QStringLiteral("fake-tray-host-%1").arg(++connections)))
{
}

FakeStatusNotifierHost::~FakeStatusNotifierHost()
{
    stop();
    QDBusConnection::disconnectFromBus(bus_.name());
}

bool FakeStatusNotifierHost::start()
{
    if (started_)
        return true;
    started_ = bus_.registerVirtualObject(kWatcherPath, this) && bus_.registerService(kWatcher);
    return started_;
}

void FakeStatusNotifierHost::stop()
{
    if (!started_)
        return;
    bus_.unregisterService(kWatcher);
    bus_.unregisterObject(kWatcherPath);
    started_ = false;
}

QString FakeStatusNotifierHost::introspect(const QString&) const
{
    return QStringLiteral(R"(  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
)");
}

bool FakeStatusNotifierHost::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Records the service argument of every registration, repeats included, and sends an empty
    // reply. A call with another argument count matches no later check and is left unhandled.
    if (message.member() == QLatin1String("RegisterStatusNotifierItem") && message.arguments().size() == 1) {
        registrations_ << message.arguments()[0].toString();
        connection.send(message.createReply());
        return true;
    }
    if (message.member() == QLatin1String("RegisterStatusNotifierHost")) {
        connection.send(message.createReply());
        return true;
    }
    // Answers Properties.Get by property name alone and ignores the interface argument. An unknown
    // name gets an empty variant, not an error.
    if (message.member() == QLatin1String("Get") && message.arguments().size() == 2) {
        const QString name = message.arguments()[1].toString();
        QVariant value;
        if (name == QLatin1String("RegisteredStatusNotifierItems"))
            value = registrations_;
        else if (name == QLatin1String("IsStatusNotifierHostRegistered"))
            value = true;
        else if (name == QLatin1String("ProtocolVersion"))
            value = 0;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    return false;
}

QDBusMessage FakeStatusNotifierHost::call(const QString& service, const QString& path, const QString& interface,
                                          const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The bus gives up after 5000 ms with an error reply, before the 6000 ms local deadline, so a
    // silent item normally yields that error. Meanwhile events run in slices of at most 10 ms, so
    // an item on this thread can answer.
    QDBusPendingCall pending = bus_.asyncCall(message, 5000);
    QDeadlineTimer deadline(6000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pending.reply();
}

QVariant FakeStatusNotifierHost::itemProperty(const QString& service, const QString& name)
{
    const QDBusMessage reply = call(service, QStringLiteral("/StatusNotifierItem"),
                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.kde.StatusNotifierItem"), name});
    // An error reply or an empty one gives an invalid QVariant. Otherwise the variant wrapper is
    // removed, and structured values stay a QDBusArgument still to be read.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments()[0].value<QDBusVariant>().variant();
}

QDBusMessage FakeStatusNotifierHost::activate(const QString& service, int x, int y)
{
    return call(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                QStringLiteral("Activate"), {x, y});
}

QDBusMessage FakeStatusNotifierHost::contextMenu(const QString& service, int x, int y)
{
    return call(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                QStringLiteral("ContextMenu"), {x, y});
}

FakeStatusNotifierHost::MenuEntry FakeStatusNotifierHost::menuLayout(const QString& service, const QString& menuPath,
                                                                     unsigned* revision)
{
    const QDBusMessage reply =
        call(service, menuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    // On any failure the result is a default entry with id 0 and no properties or children, and
    // `revision` is left untouched.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    if (revision)
        *revision = reply.arguments()[0].toUInt();
    return readEntry(reply.arguments()[1].value<QDBusArgument>());
}

QDBusMessage FakeStatusNotifierHost::menuEvent(const QString& service, const QString& menuPath, int id,
                                               const QString& eventId)
{
    return call(service, menuPath, kMenuInterface, QStringLiteral("Event"),
                {id, eventId, QVariant::fromValue(QDBusVariant(QString())), 0u});
}

bool FakeStatusNotifierHost::menuAboutToShow(const QString& service, const QString& menuPath, int id)
{
    const QDBusMessage reply = call(service, menuPath, kMenuInterface, QStringLiteral("AboutToShow"), {id});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments()[0].toBool();
}

} // namespace tolvane::test
