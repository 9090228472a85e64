/*
 * Serves one QMenu tree over a D-Bus connection as a virtual object that answers the dbusmenu
 * calls by hand in handleMessage. Entries get integer ids lazily as layout() walks the menus, with
 * 0 for the root, and the ids_ and actions_ maps translate both ways for later property, event and
 * about-to-show calls. An event filter on every watched menu turns added, changed or removed
 * actions into one LayoutUpdated signal per event-loop turn, carrying a raised revision. Clicks
 * are answered first and the action is triggered on a later turn.
 */
#include "app/DBusMenuExporter.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QMenu>
#include <QTimer>

namespace {

// (ia{sv}av): an entry, its properties and its children, each a variant of the same.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<QDBusVariant> children;
};

// (ia{sv})
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// (isvu)
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// Field order must match the (ia{sv}av) signature; the children go out as variants, each holding a
// nested layout item of the same shape.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties << item.children;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties >> item.children;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace

// These must sit at global scope so QVariant and qdbus_cast can carry the structures; their D-Bus
// registration happens once, in the constructor.
Q_DECLARE_METATYPE(DBusMenuLayoutItem)
Q_DECLARE_METATYPE(DBusMenuItemProperties)
Q_DECLARE_METATYPE(DBusMenuEvent)

namespace tolvane {

namespace {

// Returned as is by introspect(); the signatures here are what handleMessage and the marshalling
// operators above have to match.
const char* const kIntrospection = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
)xml";

// Qt marks a mnemonic with '&', the menu protocol with '_'.
QString menuLabel(const QString& text)
{
    // A lone '&' marks the next character and becomes '_', a doubled "&&" becomes one literal '&',
    // and each literal '_' is doubled so the host does not take it for a mnemonic: "&Open" gives
    // "_Open", "Save && Quit" gives "Save & Quit", "file_name" gives "file__name"; a '&' at the
    // very end is kept as it is.
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('&') && i + 1 < text.size()) {
            label += text[i + 1] == QLatin1Char('&') ? QStringLiteral("&") : QStringLiteral("_");
            if (text[i + 1] == QLatin1Char('&'))
                ++i;
        } else if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QMenu* menu) : bus_(std::move(bus)), menu_(menu)
{
    // Runs once per process, the first time an exporter is built, so the structures and their
    // lists can be marshalled before any reply is sent.
    static const bool typesRegistered = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    (void)typesRegistered;
    // The filters go on the menu tree even when export fails, so revision_ still follows changes.
    if (menu_)
        watch(menu_);
    // Exported only with a menu, a live connection and a successful registration at kPath; the
    // destructor unregisters only in that case.
    exported_ = menu_ && bus_.isConnected() && bus_.registerVirtualObject(QString::fromLatin1(kPath), this);
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (exported_)
        bus_.unregisterObject(QString::fromLatin1(kPath));
}

void DBusMenuExporter::watch(QMenu* menu)
{
    // Submenus present now are found recursively; a submenu added later is picked up by idFor when
    // its action first gets an id.
    menu->installEventFilter(this);
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu())
            watch(submenu);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        changed();
        break;
    default:
        break;
    }
    // The event is never swallowed here: the base class decides, so the menu still receives it.
    return QDBusVirtualObject::eventFilter(watched, event);
}

int DBusMenuExporter::idFor(QAction* action)
{
    // An id is reused only while actions_ still points at this same action; once the QPointer
    // there has gone null, a new object at the old address gets a fresh id. Ids only grow from
    // nextId_ and are never given back.
    const auto known = ids_.find(action);
    if (known != ids_.end() && actions_[known->second] == action)
        return known->second;
    const int id = nextId_++;
    ids_[action] = id;
    actions_[id] = action;
    if (QMenu* submenu = action->menu())
        watch(submenu);
    return id;
}

QAction* DBusMenuExporter::actionFor(int id) const
{
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second.data();
}

QMenu* DBusMenuExporter::menuFor(int id) const
{
    if (id == 0)
        return menu_;
    QAction* action = actionFor(id);
    return action ? action->menu() : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(int id) const
{
    QVariantMap properties;
    // The root has no action; it only says that its children form a submenu.
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    }
    QAction* action = actionFor(id);
    if (!action)
        return properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), menuLabel(action->text()));
    }
    // Enabled and visible are sent only when false; when the key is absent the host keeps its own
    // default.
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    if (action->isCheckable()) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    if (action->menu())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return properties;
}

QVariant DBusMenuExporter::layout(int id, int depth, const QStringList& names)
{
    // The properties are cut down to the requested names; an empty list keeps them all.
    DBusMenuLayoutItem item{id, propertiesOf(id), {}};
    if (!names.isEmpty()) {
        for (auto it = item.properties.begin(); it != item.properties.end();)
            it = names.contains(it.key()) ? std::next(it) : item.properties.erase(it);
    }
    // Each level lowers depth by one, so depth 1 lists the children without grandchildren, while a
    // negative depth such as -1 never reaches 0 and returns the whole subtree. The walk also gives
    // ids to actions seen for the first time.
    if (depth != 0) {
        if (QMenu* menu = menuFor(id)) {
            for (QAction* action : menu->actions())
                item.children.append(QDBusVariant(layout(idFor(action), depth - 1, names)));
        }
    }
    return QVariant::fromValue(item);
}

bool DBusMenuExporter::aboutToShow(int id)
{
    // Emitting the menu's own aboutToShow lets connected slots refresh check marks; if that
    // changed an action, the filter has set changePending_, so the change is published now and
    // true tells the host to fetch the layout again rather than wait for the queued turn.
    QMenu* menu = menuFor(id);
    if (!menu)
        return false;
    Q_EMIT menu->aboutToShow();
    if (!changePending_)
        return false;
    publishChange();
    return true;
}

void DBusMenuExporter::changed()
{
    if (changePending_)
        return;
    changePending_ = true;
    // Several filter hits in one turn fold into a single publish; if aboutToShow published first,
    // the flag is already false and the queued call does nothing.
    QTimer::singleShot(0, this, [this] {
        if (changePending_)
            publishChange();
    });
}

void DBusMenuExporter::publishChange()
{
    changePending_ = false;
    // The revision rises even when nothing is exported, so revision() counts changes either way;
    // the parent 0 in the signal tells the host the whole tree may have changed.
    ++revision_;
    if (!exported_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("LayoutUpdated"));
    signal << revision_ << 0;
    bus_.send(signal);
}

QString DBusMenuExporter::introspect(const QString&) const
{
    return QString::fromLatin1(kIntrospection);
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    auto reply = [&](const QList<QVariant>& values) {
        QDBusMessage answer = message.createReply(values);
        connection.send(answer);
        return true;
    };
    // Properties calls are answered from a fixed map; Get takes the interface name and then the
    // property name, so the name is the second argument. Any other member or unknown name gets
    // UnknownProperty.
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        const QVariantMap all{{QStringLiteral("Version"), 3u},
                              {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                              {QStringLiteral("Status"), QStringLiteral("normal")},
                              {QStringLiteral("IconThemePath"), QStringList()}};
        if (member == QLatin1String("GetAll"))
            return reply({all});
        if (member == QLatin1String("Get") && arguments.size() == 2 && all.contains(arguments[1].toString()))
            return reply({QVariant::fromValue(QDBusVariant(all.value(arguments[1].toString())))});
        connection.send(message.createErrorReply(QDBusError::UnknownProperty, member));
        return true;
    }
    // An id that is neither the root nor a known action is refused; a valid one returns the
    // current revision with its subtree.
    if (member == QLatin1String("GetLayout") && arguments.size() == 3) {
        const int parent = arguments[0].toInt();
        if (!menuFor(parent) && !actionFor(parent)) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such entry")));
            return true;
        }
        const QVariant tree = layout(parent, arguments[1].toInt(), arguments[2].toStringList());
        return reply({revision_, tree});
    }
    if (member == QLatin1String("GetGroupProperties") && arguments.size() == 2) {
        const auto ids = qdbus_cast<QList<int>>(arguments[0]);
        const QStringList names = arguments[1].toStringList();
        DBusMenuItemPropertiesList answer;
        // Unknown ids are left out of the answer without being reported.
        for (int id : ids) {
            if (id != 0 && !actionFor(id))
                continue;
            QVariantMap properties = propertiesOf(id);
            if (!names.isEmpty())
                for (auto it = properties.begin(); it != properties.end();)
                    it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
            answer.append({id, properties});
        }
        return reply({QVariant::fromValue(answer)});
    }
    if (member == QLatin1String("GetProperty") && arguments.size() == 2) {
        const QVariant value = propertiesOf(arguments[0].toInt()).value(arguments[1].toString());
        // An unknown id or property name gives an empty string, since the reply must still carry a
        // variant.
        return reply({QVariant::fromValue(QDBusVariant(value.isValid() ? value : QVariant(QString())))});
    }
    auto event = [this](int id, const QString& eventId) {
        QAction* action = actionFor(id);
        // Without an action only the root counts as known, so EventGroup reports any other such id
        // as an error.
        if (!action)
            return id == 0;
        if (eventId == QLatin1String("clicked") && !action->menu() && action->isEnabled()) {
            // After the reply: an entry may open a dialog with its own event loop.
            QPointer<QAction> target(action);
            QTimer::singleShot(0, this, [target] {
                if (target)
                    target->trigger();
            });
        }
        return true;
    };
    // The reply carries nothing, whether or not the id was known.
    if (member == QLatin1String("Event") && arguments.size() == 4) {
        event(arguments[0].toInt(), arguments[1].toString());
        return reply({});
    }
    if (member == QLatin1String("EventGroup") && arguments.size() == 1) {
        QList<int> errors;
        for (const DBusMenuEvent& each : qdbus_cast<DBusMenuEventList>(arguments[0]))
            if (!event(each.id, each.eventId))
                errors.append(each.id);
        return reply({QVariant::fromValue(errors)});
    }
    if (member == QLatin1String("AboutToShow") && arguments.size() == 1)
        return reply({aboutToShow(arguments[0].toInt())});
    if (member == QLatin1String("AboutToShowGroup") && arguments.size() == 1) {
        QList<int> updates, errors;
        // Each id is either an error, or listed as needing an update when its aboutToShow
        // published a change.
        for (int id : qdbus_cast<QList<int>>(arguments[0])) {
            if (!menuFor(id) && !actionFor(id))
                errors.append(id);
            else if (aboutToShow(id))
                updates.append(id);
        }
        return reply({QVariant::fromValue(updates), QVariant::fromValue(errors)});
    }
    // Anything else is left unhandled for Qt to answer.
    return false;
}

} // namespace tolvane
