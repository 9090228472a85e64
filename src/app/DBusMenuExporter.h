#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPointer>

#include <map>

class QAction;
class QMenu;

namespace tolvane {

// A menu of ours exported on the session bus as com.canonical.dbusmenu, for
// tray hosts that draw the item's menu themselves. The host reads the layout,
// asks before showing (which refreshes the check marks as the menu's own
// opening does) and sends clicks back, which trigger the actions.
class DBusMenuExporter : public QDBusVirtualObject {
public:
    static constexpr const char* kPath = "/MenuBar";
    static constexpr const char* kInterface = "com.canonical.dbusmenu";

    DBusMenuExporter(QDBusConnection bus, QMenu* menu);
    ~DBusMenuExporter() override;

    bool isExported() const { return exported_; }
    unsigned revision() const { return revision_; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idFor(QAction* action);
    QAction* actionFor(int id) const;
    // The root menu for 0, else the submenu of that entry; null if none.
    QMenu* menuFor(int id) const;
    QVariantMap propertiesOf(int id) const;
    QVariant layout(int id, int depth, const QStringList& names);
    void watch(QMenu* menu);
    // Refreshes a menu's marks as its opening would; true if the layout changed.
    bool aboutToShow(int id);
    void changed();
    void publishChange();

    QDBusConnection bus_;
    QPointer<QMenu> menu_;
    std::map<int, QPointer<QAction>> actions_;
    std::map<QAction*, int> ids_;
    int nextId_ = 1;
    unsigned revision_ = 1;
    bool changePending_ = false;
    bool exported_ = false;
};

} // namespace tolvane
