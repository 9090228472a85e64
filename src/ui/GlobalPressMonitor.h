#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QSocketNotifier;
struct xcb_connection_t;

namespace tolvane {

// Presses of the pointer's buttons anywhere on the screen, in any
// application's window, on the desktop or on a panel, heard through the X
// server's raw input events without grabbing the pointer (so the press still
// reaches its window). Only under X11; elsewhere it is unavailable.
class GlobalPressMonitor : public QObject {
public:
    // `onPress` gets the pointer's position in the interface's coordinates.
    explicit GlobalPressMonitor(std::function<void(QPoint)> onPress);
    ~GlobalPressMonitor() override;
    GlobalPressMonitor(const GlobalPressMonitor&) = delete;
    GlobalPressMonitor& operator=(const GlobalPressMonitor&) = delete;

    bool isAvailable() const { return connection_ != nullptr; }
    bool isActive() const { return active_; }
    // Listens only while active, so that an idle application wakes for no click.
    void setActive(bool active);

private:
    void readEvents();

    std::function<void(QPoint)> onPress_;
    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    int opcode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    bool active_ = false;
};

} // namespace tolvane
