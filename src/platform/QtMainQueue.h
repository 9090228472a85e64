#pragma once

#include "base/MainQueue.h"

#include <memory>

namespace tolvane {

// The main queue on Qt's event loop. Create it on the main thread after the
// application object; tasks posted from other threads run on that thread.
class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> task) override;
    Disposable postAfter(double seconds, std::function<void()> task) override;
    double now() const override;
    Disposable watchReadable(int fd, std::function<void()> onReadable) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace tolvane
