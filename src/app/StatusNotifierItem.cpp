/*
 * Exports the tray item as a hand-served D-Bus virtual object: it answers property reads and the
 * click methods itself instead of going through a generated adaptor. The constructor registers the
 * marshalled types, claims a name unique per process and instance, exports the object at kPath,
 * and watches the watcher's service. It does not register with a watcher itself, so a watcher
 * already on the bus is reached only when registerWithWatcher is called; later owner changes call
 * it again, or clear the registration. The setters store state and emit the matching New* signal
 * so hosts read the properties again, and handleMessage serves those reads from property().
 */
#include "app/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QtEndian>

#include <unistd.h>

namespace {

// One rendering of the icon: width, height, ARGB32 in network byte order.
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniIconPixmapList = QList<SniIconPixmap>;

// Matches the ToolTip signature (sa(iiay)ss) field by field: icon name, pixmaps, title, text.
struct SniToolTip {
    QString iconName;
    SniIconPixmapList pixmaps;
    QString title;
    QString text;
};

// The field order written here is the wire order and must match the "(iiay)" and "(sa(iiay)ss)"
// signatures in the introspection, or hosts read the wrong fields.
QDBusArgument& operator<<(QDBusArgument& argument, const SniIconPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniIconPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

} // namespace

// These let QVariant carry the structs; marshalling them on the bus also needs the
// qDBusRegisterMetaType calls in the constructor.
Q_DECLARE_METATYPE(SniIconPixmap)
Q_DECLARE_METATYPE(SniToolTip)

namespace tolvane {

namespace {

// Returned verbatim by introspect; its property list must name the same properties that property()
// and properties() answer.
const char* const kIntrospection = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// Each image is converted to ARGB32, whose rows hold exactly 4·width bytes, so sizeInBytes equals
// the width·height words the loop writes; a 16×16 image gives 1024 bytes.
SniIconPixmapList toPixmaps(const std::vector<QImage>& images)
{
    SniIconPixmapList list;
    for (const QImage& image : images) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        SniIconPixmap pixmap{argb.width(), argb.height(), {}};
        pixmap.bytes.resize(qsizetype(argb.sizeInBytes()));
        // Hosts read the pixels as big-endian ARGB words.
        auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
        for (int y = 0; y < argb.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append(pixmap);
    }
    return list;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus) : bus_(std::move(bus))
{
    // The function-local static runs the registrations once per process, however many items are
    // built.
    static const bool typesRegistered = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        qDBusRegisterMetaType<SniIconPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    (void)typesRegistered;
    // With no connection the item stays unexported, so the destructor, emitSignal and
    // registerWithWatcher all do nothing.
    if (!bus_.isConnected())
        return;
    // Numbers the items within one process so their names differ: the second item in process 1234
    // is named "org.kde.StatusNotifierItem-1234-2".
    static int instances = 0;
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++instances);
    // The name is claimed only after the object is registered; when either step fails, exported_
    // stays false and no watcher is set up.
    exported_ = bus_.registerVirtualObject(QString::fromLatin1(kPath), this)
                && bus_.registerService(serviceName_);
    if (!exported_)
        return;
    watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherService), bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const QString&, const QString&, const QString& newOwner) {
                         // An empty new owner means the watcher left the bus; any other owner is a
                         // watcher that (re)appeared and needs the item registered again.
                         if (newOwner.isEmpty())
                             setRegistered(false);
                         else
                             registerWithWatcher();
                     });
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!exported_)
        return;
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(kPath));
}

// First asks the bus, with a synchronous query, whether a watcher is present, and reports
// unregistered when there is none. It then sends RegisterStatusNotifierItem without waiting for
// the answer.
bool StatusNotifierItem::registerWithWatcher()
{
    if (!exported_)
        return false;
    const auto* busInterface = bus_.interface();
    if (!busInterface || !busInterface->isServiceRegistered(QString::fromLatin1(kWatcherService)).value()) {
        setRegistered(false);
        return false;
    }
    // The watcher's interface has the same name as its service, so kWatcherService serves as both.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                       QString::fromLatin1(kWatcherPath),
                                                       QString::fromLatin1(kWatcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Taken as registered at once, so that Qt's own tray icon is never made beside it; a
    // watcher that refuses the item, or does not answer, hands the icon back.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, kRegistrationTimeoutMilliseconds), this);
    // The pending watcher is parented to the item and freed after its answer arrives. An error
    // reply, including no answer within kRegistrationTimeoutMilliseconds, clears the registration.
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (answer->isError())
            setRegistered(false);
    });
    setRegistered(true);
    return true;
}

// Only real changes reach onRegisteredChange, so a watcher leaving the bus and its failed answer
// together notify once.
void StatusNotifierItem::setRegistered(bool registered)
{
    if (registered_ == registered)
        return;
    registered_ = registered;
    if (onRegisteredChange)
        onRegisteredChange(registered);
}

// The images are kept as given and converted on each read of IconPixmap. Unlike setToolTip, this
// always emits NewIcon, even for the same images.
void StatusNotifierItem::setIconPixmaps(std::vector<QImage> images)
{
    pixmaps_ = std::move(images);
    emitSignal("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (toolTip_ == text)
        return;
    toolTip_ = text;
    emitSignal("NewToolTip");
}

// No signal is emitted, so hosts see a new path only when they next read Menu.
void StatusNotifierItem::setMenuPath(const QString& path)
{
    menuPath_ = path;
}

// Signals are sent only while exported; on an unexported item the change is just stored.
void StatusNotifierItem::emitSignal(const char* name)
{
    if (exported_)
        bus_.send(QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                             QString::fromLatin1(name)));
}

// An unknown name returns an invalid QVariant, which handleMessage turns into an UnknownProperty
// error. Every other property except IconPixmap, Menu and ToolTip is a fixed value.
QVariant StatusNotifierItem::property(const QString& name) const
{
    if (name == QLatin1String("Category"))
        return QStringLiteral("ApplicationStatus");
    if (name == QLatin1String("Id"))
        return QString::fromLatin1(kId);
    if (name == QLatin1String("Title"))
        return QString::fromLatin1(kTitle);
    if (name == QLatin1String("Status"))
        return QStringLiteral("Active");
    if (name == QLatin1String("WindowId"))
        return 0;
    if (name == QLatin1String("IconName"))
        return QString::fromLatin1(kIconThemeName);
    if (name == QLatin1String("IconPixmap"))
        return QVariant::fromValue(toPixmaps(pixmaps_));
    if (name == QLatin1String("Menu"))
        return QVariant::fromValue(QDBusObjectPath(menuPath_));
    if (name == QLatin1String("ItemIsMenu"))
        return false;
    // The tooltip shows the theme icon, no pixmaps, the stored text as its title and an empty
    // body.
    if (name == QLatin1String("ToolTip"))
        return QVariant::fromValue(SniToolTip{QString::fromLatin1(kIconThemeName), {}, toolTip_, QString()});
    if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap"))
        return QVariant::fromValue(SniIconPixmapList());
    if (name == QLatin1String("IconThemePath") || name == QLatin1String("OverlayIconName")
        || name == QLatin1String("AttentionIconName") || name == QLatin1String("AttentionMovieName"))
        return QString();
    return {};
}

QVariantMap StatusNotifierItem::properties() const
{
    QVariantMap all;
    // The same sixteen names as the introspection, each answered by property(), so GetAll never
    // holds an invalid value.
    for (const char* name : {"Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "Menu", "ItemIsMenu",
                             "IconName", "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
                             "AttentionIconPixmap", "AttentionMovieName", "ToolTip"})
        all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
    return all;
}

QString StatusNotifierItem::introspect(const QString&) const
{
    return QString::fromLatin1(kIntrospection);
}

// Properties calls are always answered here: GetAll, and Get with its two arguments (interface,
// then property name; only the name is used). Any other member, Set included, gets
// PropertyReadOnly.
bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (message.interface() == QLatin1String(kPropertiesInterface)) {
        if (member == QLatin1String("GetAll")) {
            connection.send(message.createReply(QVariant(properties())));
            return true;
        }
        if (member == QLatin1String("Get") && arguments.size() == 2) {
            const QVariant value = property(arguments[1].toString());
            if (!value.isValid()) {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, arguments[1].toString()));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, member));
        return true;
    }
    // Every other call is dispatched on its member name alone. Activate, SecondaryActivate and
    // ContextMenu need x and y; Scroll is accepted and replied to without a handler. Anything
    // else, including a click with the wrong argument count, returns false and is left unhandled.
    const bool point = arguments.size() == 2;
    const QPoint at = point ? QPoint(arguments[0].toInt(), arguments[1].toInt()) : QPoint();
    std::function<void(QPoint)> handler;
    if (point && (member == QLatin1String("Activate") || member == QLatin1String("SecondaryActivate")))
        handler = onActivate;
    else if (point && member == QLatin1String("ContextMenu"))
        handler = onContextMenu;
    else if (member != QLatin1String("Scroll"))
        return false;
    // The handler is copied into the queued call, so setting onActivate or onContextMenu again
    // afterwards does not change a click already accepted.
    connection.send(message.createReply());
    // After the reply: the host waits for it, and a menu or a window may run an event loop.
    if (handler)
        QMetaObject::invokeMethod(this, [handler, at] { handler(at); }, Qt::QueuedConnection);
    return true;
}

} // namespace tolvane
