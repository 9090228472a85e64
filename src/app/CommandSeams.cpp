#include "app/CommandSeams.h"

#include "app/LaunchCheck.h"
#include "base/ManualMainQueue.h"
#include "platform/Notifications.h"
#include "platform/QtMainQueue.h"
#include "platform/Workspace.h"

#include <QApplication>

namespace tolvane {

namespace {

// Qt keeps the arguments it was given for the life of the application object.
int argumentCount = 1;
char programName[] = "tolvane";
char* arguments[] = {programName, nullptr};

} // namespace

CommandSeams::CommandSeams(Loop loop)
{
    switch (loop) {
    case Loop::Manual:
        manual_ = std::make_shared<ManualMainQueue>();
        MainQueue::install(manual_);
        return;
    case Loop::Core:
        application_ = std::make_unique<QCoreApplication>(argumentCount, arguments);
        break;
    case Loop::Widgets:
        application_ = std::make_unique<QApplication>(argumentCount, arguments);
        break;
    }
    MainQueue::install(std::make_shared<QtMainQueue>());
}

CommandSeams::~CommandSeams()
{
    if (notifies_)
        Notifications::setShared(nullptr);
    if (launches_)
        Workspace::setShared(previousWorkspace_);
    // The queue stays: a thread that a share kept may still hand it an answer, which then goes nowhere.
}

const std::shared_ptr<LaunchCheck>& CommandSeams::launches()
{
    if (!launches_) {
        previousWorkspace_ = Workspace::shared();
        launches_ = LaunchCheck::install();
    }
    return launches_;
}

void CommandSeams::useNotifications(std::shared_ptr<Notifications> notifications)
{
    notifies_ = true;
    Notifications::setShared(std::move(notifications));
}

} // namespace tolvane
