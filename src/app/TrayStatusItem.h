#pragma once

#include "ui/StatusItem.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>

#include <array>
#include <memory>
#include <string>

class QSystemTrayIcon;

namespace tolvane {

class DBusMenuExporter;
class StatusNotifierItem;

// The status item in whichever tray the desktop has: a StatusNotifierItem of
// our own where a watcher owns its name on the session bus (it keeps where
// the host says the click was), else Qt's XEmbed tray icon, which embeds
// itself when a tray appears later. A watcher that appears later takes over.
class TrayStatusItem : public StatusItem {
public:
    // The icon's size in the tray; the artwork is drawn for it.
    static constexpr int kIconSize = 22;
    static constexpr int kHighlightRadius = 4;
    // The renderings that StatusNotifierItem hosts choose from.
    static constexpr std::array<int, 6> kPixmapSizes{16, 22, 24, 32, 48, 64};
    // How far around the icon the panel's shade is read.
    static constexpr int kPanelSampleMargin = 2;

    // `bus` is where a StatusNotifierItem host would be; a disconnected bus means none.
    explicit TrayStatusItem(const QDBusConnection& bus);
    ~TrayStatusItem() override;

    bool isShown() const override;
    QRect geometry() const override;
    std::optional<QPoint> lastPressPosition() const override;
    bool isHighlighted() const override { return highlighted_; }
    void setHighlighted(bool highlighted) override;
    void setImage(std::string_view name) override;
    void setContextMenu(QMenu* menu) override;
    void setToolTip(const std::string& text) override;

    // The tray's own balloon, where the XEmbed icon is used; false elsewhere.
    bool showMessage(const QString& title, const QString& body);

    StatusNotifierItem* notifierItem() const { return notifierItem_.get(); }
    DBusMenuExporter* menuExporter() const { return menuExporter_.get(); }
    // Null while the StatusNotifierItem shows the icon.
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }

    // The icon at `size` pixels square, as both kinds of tray show it: a template
    // image as the tray icon for the panel's shade, highlighted while pressed.
    QImage render(int size) const;

private:
    void useTrayIcon(bool use);
    void press(QPoint at);
    void openContextMenu(QPoint at);
    void remember(QPoint at);
    void refreshIcon();

    QDBusConnection bus_;
    std::unique_ptr<StatusNotifierItem> notifierItem_;
    std::unique_ptr<DBusMenuExporter> menuExporter_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    QPointer<QMenu> menu_;
    std::string imageName_;
    std::string toolTip_;
    mutable std::optional<std::optional<QPoint>> lastPress_;
    QElapsedTimer sinceLastPress_;
    bool highlighted_ = false;
    // The shade of the panel that template images are drawn for.
    bool darkPanel_ = true;
};

} // namespace tolvane
