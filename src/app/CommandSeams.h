#pragma once

#include <memory>

class QCoreApplication;

namespace tolvane {

class LaunchCheck;
class MainQueue;
class ManualMainQueue;
class Notifications;
class Workspace;

// The process-wide seams of one terminal command: its application object and
// main queue, and on request the launch check and notifications, installed
// together and removed together when the command is over.
class CommandSeams {
public:
    enum class Loop {
        Manual,   // the manual loop, for a command that runs through to its end
        Core,     // Qt's event loop, without windows
        Widgets,  // Qt's event loop with windows, for the library dialog
    };

    explicit CommandSeams(Loop loop);
    ~CommandSeams();
    CommandSeams(const CommandSeams&) = delete;
    CommandSeams& operator=(const CommandSeams&) = delete;

    // Only with Loop::Manual.
    ManualMainQueue& manualQueue() const { return *manual_; }
    // The workspace that remembers failed launches, installed on first call.
    const std::shared_ptr<LaunchCheck>& launches();
    // Installs the desktop's notifications, or a stand-in.
    void useNotifications(std::shared_ptr<Notifications> notifications);

private:
    std::unique_ptr<QCoreApplication> application_;
    std::shared_ptr<ManualMainQueue> manual_;
    std::shared_ptr<LaunchCheck> launches_;
    std::shared_ptr<Workspace> previousWorkspace_;
    bool notifies_ = false;
};

} // namespace tolvane
