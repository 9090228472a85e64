#pragma once

#include "ui/StatusItem.h"

#include <QIcon>
#include <QSystemTrayIcon>

#include <string>

namespace tolvane {

// The status item as a tray icon: XEmbed trays and StatusNotifierItem hosts alike.
class TrayStatusItem : public StatusItem {
public:
    // The icon's size in the tray; the artwork is drawn for it.
    static constexpr int kIconSize = 22;
    static constexpr int kHighlightRadius = 4;

    TrayStatusItem();

    QSystemTrayIcon& trayIcon() { return trayIcon_; }

    QRect geometry() const override { return trayIcon_.geometry(); }
    QPoint lastPressPosition() const override { return lastPress_; }
    bool isHighlighted() const override { return highlighted_; }
    void setHighlighted(bool highlighted) override;
    void setImage(std::string_view name) override;
    void setContextMenu(QMenu* menu) override;

private:
    void refreshIcon();

    QSystemTrayIcon trayIcon_;
    std::string imageName_;
    QPoint lastPress_;
    bool highlighted_ = false;
};

} // namespace tolvane
