#pragma once

#include "platform/Alerts.h"

#include <mutex>
#include <string>
#include <vector>

namespace tolvane::test {

// Answers every warning at once and keeps what it was asked to show.
class RecordingAlerts : public Alerts {
public:
    struct Warning {
        std::string message;
        std::string informative;
        bool operator==(const Warning&) const = default;
    };

    void showWarning(const std::string& message, const std::string& informative) override;
    std::vector<Warning> warnings() const;

private:
    mutable std::mutex mutex_;
    std::vector<Warning> warnings_;
};

} // namespace tolvane::test
