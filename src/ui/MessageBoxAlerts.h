#pragma once

#include "platform/Alerts.h"

namespace tolvane {

// Warnings as a modal message box over whatever window is active.
class MessageBoxAlerts : public Alerts {
public:
    void showWarning(const std::string& message, const std::string& informative) override;
};

} // namespace tolvane
