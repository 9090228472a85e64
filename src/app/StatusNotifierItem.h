#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

class QDBusServiceWatcher;

namespace tolvane {

// The tray icon as a StatusNotifierItem on the session bus, registered with
// the desktop's StatusNotifierWatcher. Unlike Qt's tray, it keeps the screen
// position that the host passes with each click, which places the popover.
// It registers again whenever a watcher (re)appears on the bus.
class StatusNotifierItem : public QDBusVirtualObject {
public:
    static constexpr const char* kPath = "/StatusNotifierItem";
    static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kId = "tolvane";
    static constexpr const char* kTitle = "Tolvane";
    // The application icon that the desktop integration installs in the hicolor theme.
    static constexpr const char* kIconThemeName = "io.tolvane.Tolvane";
    static constexpr int kRegistrationTimeoutMilliseconds = 2000;

    // Claims a name of its own on `bus` and exports the item there.
    explicit StatusNotifierItem(QDBusConnection bus);
    ~StatusNotifierItem() override;

    bool isExported() const { return exported_; }
    // Whether the item is registered with a watcher (or its answer is awaited).
    bool isRegistered() const { return registered_; }
    // False when no watcher is on the bus.
    bool registerWithWatcher();
    const QString& serviceName() const { return serviceName_; }

    // Renderings of the icon at several sizes, smallest first.
    void setIconPixmaps(std::vector<QImage> images);
    void setToolTip(const QString& text);
    // The object path of the exported menu (com.canonical.dbusmenu).
    void setMenuPath(const QString& path);

    // Activate and SecondaryActivate, with the click's screen position.
    std::function<void(QPoint)> onActivate;
    std::function<void(QPoint)> onContextMenu;
    // A watcher accepted the item, or the one that had it left the bus.
    std::function<void(bool registered)> onRegisteredChange;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariant property(const QString& name) const;
    QVariantMap properties() const;
    void emitSignal(const char* name);
    void setRegistered(bool registered);

    QDBusConnection bus_;
    QString serviceName_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::vector<QImage> pixmaps_;
    QString toolTip_;
    QString menuPath_ = QStringLiteral("/NO_DBUSMENU");
    bool exported_ = false;
    bool registered_ = false;
};

} // namespace tolvane
