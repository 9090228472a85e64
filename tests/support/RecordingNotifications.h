#pragma once

#include "platform/Notifications.h"

#include <string>
#include <vector>

namespace tolvane::test {

// Keeps the notices posted, with their handlers, so that a test can answer them.
class RecordingNotifications : public Notifications {
public:
    void post(const Notice& notice, ActionHandler onAction) override;

    const std::vector<Notice>& notices() const { return notices_; }
    // Answers notice `index` as the user picking `action` ("" to dismiss it) would.
    void answer(std::size_t index, const std::string& action);

private:
    std::vector<Notice> notices_;
    std::vector<ActionHandler> handlers_;
};

} // namespace tolvane::test
