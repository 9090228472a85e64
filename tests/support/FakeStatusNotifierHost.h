#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariant>

#include <string>
#include <vector>

namespace tolvane::test {

// A tray host as a desktop panel is one, on a bus of the test's own: it owns
// org.kde.StatusNotifierWatcher, takes the items that register, reads their
// properties, clicks them and walks their exported menus as a panel does.
// Calls wait while the events of the test's thread go on, so an item in the
// same process answers.
class FakeStatusNotifierHost : public QDBusVirtualObject {
public:
    // One entry of an exported menu, as a host reads it.
    struct MenuEntry {
        int id = 0;
        QVariantMap properties;
        std::vector<MenuEntry> children;

        QString label() const { return properties.value(QStringLiteral("label")).toString(); }
        // The entry with that label here or below, or null.
        const MenuEntry* find(const QString& label) const;
    };

    explicit FakeStatusNotifierHost(const std::string& busAddress);
    ~FakeStatusNotifierHost() override;

    // Owns the watcher's name (again), or gives it up, as a panel that starts or ends.
    bool start();
    void stop();

    // The service names that registered, in order (one per registration).
    const QStringList& registrations() const { return registrations_; }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QList<QVariant>& arguments = {});
    QVariant itemProperty(const QString& service, const QString& name);
    QDBusMessage activate(const QString& service, int x, int y);
    QDBusMessage contextMenu(const QString& service, int x, int y);
    // The whole menu at `menuPath` of `service`, with its revision.
    MenuEntry menuLayout(const QString& service, const QString& menuPath, unsigned* revision = nullptr);
    QDBusMessage menuEvent(const QString& service, const QString& menuPath, int id, const QString& eventId);
    // What AboutToShow answers: whether the host must read the layout again.
    bool menuAboutToShow(const QString& service, const QString& menuPath, int id);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection bus_;
    QStringList registrations_;
    bool started_ = false;
};

} // namespace tolvane::test
