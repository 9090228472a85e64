/*
 * Posts desktop notifications over D-Bus and routes the replies back to per-notice handlers. post
 * first asks the service for its capabilities, then sends Notify and escapes the body only when
 * the service renders markup. A work token, shared between both stages, stays open until the
 * service replies or the fallback runs. Notice ids from Notify replies map to handlers, and each
 * handler is called once, when an action is invoked or the notice closes. Without a service, the
 * installed fallback runs, or else the notice is logged and its handler gets an empty key.
 */
#include "platform/DBusNotifications.h"

#include "base/SystemLog.h"
#include "base/WorkInProgress.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>

namespace tolvane {

namespace {

// `text` as the protocol's body markup shows it: "&", "<" and ">" escaped.
QString escapedMarkup(const QString& text)
{
    // Replaces only "&", "<" and ">", so "a<b & c" becomes "a&lt;b &amp; c".
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        if (character == u'&')
            escaped += QStringLiteral("&amp;");
        else if (character == u'<')
            escaped += QStringLiteral("&lt;");
        else if (character == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += character;
    }
    return escaped;
}

} // namespace

// Keeps the handlers of the notices still shown, by the service's identifier.
class DBusNotifications::Receiver : public QObject {
    Q_OBJECT

public:
    // Signals are matched by path and interface only, not by sender, and go to this object's
    // slots.
    explicit Receiver(QDBusConnection connection) : connection_(std::move(connection))
    {
        // Any sender: the service's unique name changes when it restarts.
        connection_.connect({}, QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                            QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
        connection_.connect({}, QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                            QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    }

    // Asks the service what it renders first, every time: a service that
    // restarted may be another one.
    void post(const Notice& notice, ActionHandler onAction)
    {
        auto ask = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                  QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
        // The watcher is a child of the Receiver, so it is deleted along with it if no reply has
        // come.
        auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ask), this);
        // Until the service has taken the notice, a process about to end waits for it.
        auto work = std::make_shared<WorkInProgress::Token>(WorkInProgress::shared().begin());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, notice, onAction, work](QDBusPendingCallWatcher* finished) {
                             // deleteLater is used because the watcher is still emitting its
                             // signal when this lambda runs.
                             finished->deleteLater();
                             QDBusPendingReply<QStringList> reply = *finished;
                             if (reply.isError()) {
                                 systemLog("No notification service: " + reply.error().message().toStdString());
                                 fallBack(notice, onAction);
                                 return work->end();
                             }
                             // The work token is passed on still open, and notify's reply handler
                             // ends it.
                             notify(notice, onAction, reply.value().contains(QStringLiteral("body-markup")), work);
                         });
    }

    void notify(const Notice& notice, const ActionHandler& onAction, bool bodyIsMarkup,
                const std::shared_ptr<WorkInProgress::Token>& work)
    {
        QStringList actions;
        // The action list alternates key and label, so two actions give four strings.
        for (const auto& action : notice.actions)
            actions << QString::fromStdString(action.key) << QString::fromStdString(action.label);
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.tolvane.Tolvane"));
        auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                   QString::fromLatin1(kInterface), QStringLiteral("Notify"));
        // The summary is plain text by the protocol; the body is markup
        // wherever the service renders markup.
        const QString body = QString::fromStdString(notice.body);
        // The arguments are, in order: application name, 0 so no earlier notice is replaced, icon,
        // summary, body, actions, hints, and -1 to let the service choose the timeout.
        call << QStringLiteral("Tolvane") << uint(0) << QStringLiteral("io.tolvane.Tolvane")
             << QString::fromStdString(notice.title) << (bodyIsMarkup ? escapedMarkup(body) : body) << actions << hints
             << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, notice, onAction, work](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             QDBusPendingReply<uint> reply = *finished;
                             if (reply.isError()) {
                                 systemLog("No notification service: " + reply.error().message().toStdString());
                                 fallBack(notice, onAction);
                             } else if (onAction) {
                                 // A handler is kept only when there is one, under the id the
                                 // service assigned to this notice.
                                 handlers_[reply.value()] = onAction;
                             }
                             work->end();
                         });
    }

    // An installed fallback takes over entirely. Otherwise the notice is written to the system log
    // and any handler gets an empty key, as if the notice had closed unanswered.
    void fallBack(const Notice& notice, const ActionHandler& onAction)
    {
        if (fallback_)
            return fallback_(notice, onAction);
        systemLog(notice.title + ": " + notice.body);
        if (onAction)
            onAction({});
    }

    Fallback fallback_;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key)
    {
        // Ids the Receiver does not know, such as other applications' notices, are ignored.
        auto found = handlers_.find(id);
        if (found == handlers_.end())
            return;
        // The service closes the notice after an action; one answer is enough.
        auto handler = std::move(found->second);
        handlers_.erase(found);
        // The handler runs only after it is erased, so a later NotificationClosed signal for the
        // same id finds nothing.
        handler(key.toStdString());
    }

    // The close reason is ignored: any close gives the handler an empty key, the same as a
    // dismissal.
    void notificationClosed(uint id, uint)
    {
        auto found = handlers_.find(id);
        if (found == handlers_.end())
            return;
        auto handler = std::move(found->second);
        handlers_.erase(found);
        handler({});
    }

private:
    QDBusConnection connection_;
    std::map<uint, ActionHandler> handlers_;
};

// An empty connection name selects the session bus; any other name selects the connection already
// registered under that name.
DBusNotifications::DBusNotifications(std::string connectionName)
    : receiver_(std::make_unique<Receiver>(connectionName.empty()
                                               ? QDBusConnection::sessionBus()
                                               : QDBusConnection(QString::fromStdString(connectionName))))
{
}

// Defaulted here, where Receiver is a complete type, so that the unique_ptr can destroy it.
DBusNotifications::~DBusNotifications() = default;

void DBusNotifications::setFallback(Fallback fallback)
{
    // Replaces any earlier fallback. It applies to every notice whose capability query or Notify
    // call fails from then on.
    receiver_->fallback_ = std::move(fallback);
}

void DBusNotifications::post(const Notice& notice, ActionHandler onAction)
{
    receiver_->post(notice, std::move(onAction));
}

} // namespace tolvane

#include "DBusNotifications.moc"
